# Windows packaging: the icon and version inside the program, the installer and the zip.
set(ZELK_PUBLISHER "The ZELK Wallet developers")
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(WINDOWS_DIR ${PACKAGING_DIR}/windows)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The Linux icon's PNGs, packed into one .ico: the sizes Explorer and the Start menu ask for,
# each stored as the PNG itself (which Windows reads since Vista), so the pixels are
# exactly those of the Linux icons.
find_program(ICOTOOL icotool)
if(NOT ICOTOOL)
  message(FATAL_ERROR "No icotool: scripts/bootstrap.sh windows installs icoutils")
endif()
set(ICO_SIZES 16 24 32 48 64 256)
set(ICO_PNGS)
foreach(size IN LISTS ICO_SIZES)
  list(APPEND ICO_PNGS ${PACKAGING_OUT}/icons/zelk-wallet-${size}.png)
endforeach()
list(TRANSFORM ICO_PNGS PREPEND --raw= OUTPUT_VARIABLE ICO_RAW)
set(ZELK_ICO ${PACKAGING_OUT}/zelk-wallet.ico)
add_custom_command(
  OUTPUT ${ZELK_ICO} ${ICO_PNGS}
  COMMAND /usr/bin/python3 ${PACKAGING_DIR}/icon.py ${PACKAGING_OUT}/icons ${ICO_SIZES}
  COMMAND ${ICOTOOL} -c -o ${ZELK_ICO} ${ICO_RAW}
  DEPENDS ${PACKAGING_DIR}/icon.py
  COMMENT "Drawing the Windows icon"
  VERBATIM)

# The icon, the version resource and the manifest, compiled by windres into the program.
set(ZELK_MANIFEST ${PACKAGING_OUT}/zelk-wallet.exe.manifest)
configure_file(${WINDOWS_DIR}/zelk-wallet.exe.manifest.in ${ZELK_MANIFEST} @ONLY)
set(ZELK_RC ${PACKAGING_OUT}/zelk-wallet.rc)
configure_file(${WINDOWS_DIR}/zelk-wallet.rc.in ${ZELK_RC} @ONLY)
target_sources(zelk-wallet PRIVATE ${ZELK_RC})
set_source_files_properties(${ZELK_RC} PROPERTIES OBJECT_DEPENDS "${ZELK_ICO};${ZELK_MANIFEST}")

# What the zip holds and the installer installs, laid out in one folder: the wallet, its
# launcher, the local node, a README and the licences of everything linked in or embedded.
set(ZELK_PACKAGE_NAME zelk-wallet-${PROJECT_VERSION}-windows-x64)
set(STAGE ${PACKAGING_OUT}/${ZELK_PACKAGE_NAME})

# Each program as shipped: the same one linked once more, without its symbols (-s: strip
# and objcopy would stamp the PE header with the time they ran), the header's time the
# build's one time, which ld takes from SOURCE_DATE_EPOCH.
function(ship_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ship "" "" "SOURCES;LIBRARIES")
  add_executable(${name}-shipped ${ship_SOURCES})
  target_link_libraries(${name}-shipped PRIVATE ${ship_LIBRARIES})
  target_compile_definitions(${name}-shipped PRIVATE ZELK_VERSION="${PROJECT_VERSION}")
  target_compile_options(${name}-shipped PRIVATE ${ZELK_WARNINGS})
  target_link_options(${name}-shipped PRIVATE -s)
  set_target_properties(${name}-shipped PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${STAGE}
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${ZELK_SOURCE_DATE_EPOCH}")
endfunction()
ship_program(zelk-wallet SOURCES src/main/main.cpp ${ZELK_RC} LIBRARIES zelk_shell)
# The local node beside it.
ship_program(zelk-devnode SOURCES devnode/main.cpp LIBRARIES zelk_devnode_core)
# And what the Start menu runs: the node when none answers, then the wallet. With the
# wallet's icon, version and manifest, as it stands for the wallet in the Start menu.
ship_program(zelk-launch SOURCES src/launch/main.cpp ${ZELK_RC} LIBRARIES zelk_process Threads::Threads)
configure_file(${WINDOWS_DIR}/README.txt.in ${STAGE}/README.txt @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${STAGE}/LICENSE.txt COPYONLY)
set(LICENSE_SOURCES
  ${IMGUI_DIR}/LICENSE.txt
  ${PROJECT_SOURCE_DIR}/docs/licenses/DejaVu-fonts.txt
  ${PROJECT_SOURCE_DIR}/docs/licenses/Noto-Color-Emoji.txt)
set(LICENSE_NAMES Dear-ImGui.txt DejaVu-fonts.txt Noto-Color-Emoji.txt)
foreach(name FreeType.txt GLFW.txt cpp-httplib.txt curl.txt libpng.txt libqrencode.txt nlohmann-json.txt winpthreads.txt
             zlib.txt)
  list(APPEND LICENSE_SOURCES ${PROJECT_SOURCE_DIR}/packaging/licenses/${name})
  list(APPEND LICENSE_NAMES ${name})
endforeach()
# The QR code's encoder, a DLL under the LGPL that a user may replace, beside the wallet,
# where Windows looks first: in the package and beside the build's programs and tests.
configure_file(${ZELK_QRENCODE_RUNTIME} ${STAGE}/libqrencode.dll COPYONLY)
configure_file(${ZELK_QRENCODE_RUNTIME} ${CMAKE_BINARY_DIR}/libqrencode.dll COPYONLY)
set(PACKAGE_FILES zelk-wallet.exe zelk-launch.exe zelk-devnode.exe libqrencode.dll README.txt LICENSE.txt)
foreach(source name IN ZIP_LISTS LICENSE_SOURCES LICENSE_NAMES)
  configure_file(${source} ${STAGE}/licenses/${name} COPYONLY)
  list(APPEND PACKAGE_FILES licenses/${name})
endforeach()
# The programs by their targets, so that both generators relink before packing.
set(STAGED_FILES zelk-wallet-shipped zelk-launch-shipped zelk-devnode-shipped)
set(ZIPPED_FILES)
set(ZELK_NSIS_INSTALL)
set(ZELK_NSIS_UNINSTALL)
foreach(file IN LISTS PACKAGE_FILES)
  if(NOT file MATCHES "\\.exe$")
    list(APPEND STAGED_FILES ${STAGE}/${file})
  endif()
  list(APPEND ZIPPED_FILES ${ZELK_PACKAGE_NAME}/${file})
  string(REPLACE "/" "\\" windows_name ${file})
  string(APPEND ZELK_NSIS_INSTALL "  File \"/oname=${windows_name}\" \"${STAGE}/${file}\"\n")
  string(APPEND ZELK_NSIS_UNINSTALL "  Delete \"$INSTDIR\\${windows_name}\"\n")
endforeach()

# The zip: one folder named like the zip, every entry's time the build's one time.
set(ZELK_ZIP ${CMAKE_BINARY_DIR}/${ZELK_PACKAGE_NAME}.zip)
add_custom_command(
  OUTPUT ${ZELK_ZIP}
  COMMAND /usr/bin/python3 ${WINDOWS_DIR}/zip.py ${ZELK_ZIP} ${ZELK_SOURCE_DATE_EPOCH} ${PACKAGING_OUT} ${ZIPPED_FILES}
  DEPENDS ${WINDOWS_DIR}/zip.py ${STAGED_FILES}
  COMMENT "Zipping ${ZELK_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${ZELK_ZIP})

# The installer, made by NSIS from the same folder, the uninstaller first.
set(ZELK_SETUP ${CMAKE_BINARY_DIR}/${ZELK_PACKAGE_NAME}-setup.exe)
set(ZELK_UNINSTALLER ${PACKAGING_OUT}/uninstall.exe)
set(ZELK_NSI ${PACKAGING_OUT}/zelk-wallet.nsi)
configure_file(${WINDOWS_DIR}/zelk-wallet.nsi.in ${ZELK_NSI} @ONLY)
find_program(MAKENSIS makensis)
if(MAKENSIS)
  add_custom_command(
    OUTPUT ${ZELK_UNINSTALLER}
    COMMAND ${MAKENSIS} -V2 -NOCD -DUNINSTALLER ${ZELK_NSI}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${ZELK_UNINSTALLER}.pass.exe
    DEPENDS ${ZELK_NSI} ${ZELK_ICO} ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making the uninstaller"
    VERBATIM)
  add_custom_command(
    OUTPUT ${ZELK_SETUP}
    COMMAND ${MAKENSIS} -V2 -NOCD ${ZELK_NSI}
    DEPENDS ${ZELK_NSI} ${ZELK_UNINSTALLER} ${STAGED_FILES} ${ZELK_ICO} ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Making ${ZELK_PACKAGE_NAME}-setup.exe"
    VERBATIM)
  add_custom_target(windows_installer DEPENDS ${ZELK_SETUP})
else()
  add_custom_target(windows_installer
    COMMAND ${CMAKE_COMMAND} -E echo "No makensis: scripts/bootstrap.sh windows installs NSIS"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The package test checks what the Windows build made (scripts/windows-release.sh --tests
# makes it in the release's Windows build root), and needs no BUILD_TESTING. It reads the
# installer's pages through a small Windows program of its own, which the release does
# not build.
add_executable(window_texts EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/package/window_texts.c)
target_link_options(window_texts PRIVATE -municode)
enable_testing()
add_test(NAME windows_package
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/package/test_windows_package.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_package PROPERTIES
  ENVIRONMENT "ZELK_BUILD=${CMAKE_BINARY_DIR};ZELK_SOURCE_DATE_EPOCH=${ZELK_SOURCE_DATE_EPOCH};ZELK_LIBRARY_PREFIX=${ZELK_WINDOWS_PREFIX}"
  SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)

# The local node from the zip, started and stopped under Wine.
add_test(NAME windows_devnode
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/package/test_windows_devnode.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_devnode PROPERTIES
  ENVIRONMENT "ZELK_BUILD=${CMAKE_BINARY_DIR};ZELK_WINEPREFIX=${PROJECT_SOURCE_DIR}/.cache/wine"
  SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS package)
