# The Linux build for every distribution: the wallet with the libraries that not every
# desktop has linked in, and what a desktop needs of it, in one tarball that runs where
# it is unpacked (scripts/portable.sh builds it in a Debian 12 root).
set(ZELK_PROGRAMS zelk-wallet zelk-devnode zelk-launch)
set(PACKAGING_PAGES)
include(cmake/desktop_files.cmake)
# No symbols: the tarball is for running, and strip would be one more tool to pin.
foreach(target IN LISTS ZELK_PROGRAMS ITEMS zelk-reader-atk)
  target_link_options(${target} PRIVATE -s)
endforeach()

set(PORTABLE_DIR ${PACKAGING_DIR}/linux)
set(ZELK_PACKAGE_NAME zelk-wallet-${PROJECT_VERSION}-linux-x86_64)
configure_file(${PORTABLE_DIR}/README.in ${PACKAGING_OUT}/README @ONLY)
install(FILES ${PACKAGING_OUT}/README ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(PROGRAMS ${PORTABLE_DIR}/install.sh DESTINATION .)
# The QR code's encoder, a shared library under the LGPL that a user may replace, in the
# wallet's own library folder, where the wallet looks first (a path from its own).
get_filename_component(qrencode_file ${ZELK_QRENCODE_RUNTIME} REALPATH)  # the file, not its link
install(FILES ${qrencode_file} DESTINATION lib/zelk-wallet RENAME libqrencode.so.4)
set_target_properties(zelk-wallet PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/zelk-wallet" BUILD_WITH_INSTALL_RPATH ON)
# The licences of everything linked in or embedded.
set(LICENSE_FILES)
foreach(name Dear-ImGui.txt DejaVu-fonts.txt Noto-Color-Emoji.txt)
  list(APPEND LICENSE_FILES ${PROJECT_SOURCE_DIR}/docs/licenses/${name})
endforeach()
foreach(name FreeType.txt GLFW.txt curl.txt libpng.txt nlohmann-json.txt zlib.txt OpenSSL.txt Nettle.txt
                  cpp-httplib.txt libqrencode.txt)
  list(APPEND LICENSE_FILES ${PACKAGING_DIR}/licenses/${name})
endforeach()
install(FILES ${LICENSE_FILES} DESTINATION licenses)

# The tarball: the install, in one folder named like it, packed the same way every time;
# packed again when the install rules change (their script is rewritten only then), as a
# file taken from the list is no newer than the tarball.
set(ZELK_TARBALL ${CMAKE_BINARY_DIR}/${ZELK_PACKAGE_NAME}.tar.gz)
set(STAGE ${CMAKE_BINARY_DIR}/portable-stage)
add_custom_command(
  OUTPUT ${ZELK_TARBALL}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${STAGE}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${STAGE}/${ZELK_PACKAGE_NAME}
  COMMAND /usr/bin/python3 ${PORTABLE_DIR}/tarball.py ${ZELK_TARBALL} ${ZELK_SOURCE_DATE_EPOCH} ${STAGE} ${ZELK_PACKAGE_NAME}
  DEPENDS ${ZELK_PROGRAMS} zelk-reader-atk zelk_install_files ${PORTABLE_DIR}/tarball.py ${PORTABLE_DIR}/install.sh
          ${PACKAGING_OUT}/README ${PROJECT_SOURCE_DIR}/LICENSE ${LICENSE_FILES} ${ZELK_QRENCODE_RUNTIME}
          ${CMAKE_BINARY_DIR}/cmake_install.cmake
  COMMENT "Packing ${ZELK_PACKAGE_NAME}.tar.gz"
  VERBATIM)
add_custom_target(portable_tarball DEPENDS ${ZELK_TARBALL})
