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

# The icon and the version resource, compiled by windres into the program.
configure_file(${WINDOWS_DIR}/zelk-wallet.rc.in ${PACKAGING_OUT}/zelk-wallet.rc @ONLY)
target_sources(zelk-wallet PRIVATE ${PACKAGING_OUT}/zelk-wallet.rc)
set_source_files_properties(${PACKAGING_OUT}/zelk-wallet.rc PROPERTIES OBJECT_DEPENDS ${ZELK_ICO})

# What the zip holds and the installer installs, laid out in one folder: the stripped
# program, a README and the licences of everything linked in or embedded.
set(ZELK_PACKAGE_NAME zelk-wallet-${PROJECT_VERSION}-windows-x64)
set(STAGE ${PACKAGING_OUT}/${ZELK_PACKAGE_NAME})
add_custom_command(
  OUTPUT ${STAGE}/zelk-wallet.exe
  COMMAND ${CMAKE_STRIP} -o ${STAGE}/zelk-wallet.exe $<TARGET_FILE:zelk-wallet>
  DEPENDS zelk-wallet
  COMMENT "Stripping zelk-wallet.exe"
  VERBATIM)
configure_file(${WINDOWS_DIR}/README.txt.in ${STAGE}/README.txt @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${STAGE}/LICENSE.txt COPYONLY)
set(LICENSE_SOURCES
  ${IMGUI_DIR}/LICENSE.txt
  ${PROJECT_SOURCE_DIR}/docs/licenses/DejaVu-fonts.txt
  ${PROJECT_SOURCE_DIR}/docs/licenses/Noto-Color-Emoji.txt)
set(LICENSE_NAMES Dear-ImGui.txt DejaVu-fonts.txt Noto-Color-Emoji.txt)
foreach(name FreeType.txt GLFW.txt curl.txt libpng.txt nlohmann-json.txt winpthreads.txt zlib.txt)
  list(APPEND LICENSE_SOURCES ${WINDOWS_DIR}/licenses/${name})
  list(APPEND LICENSE_NAMES ${name})
endforeach()
set(PACKAGE_FILES zelk-wallet.exe README.txt LICENSE.txt)
foreach(source name IN ZIP_LISTS LICENSE_SOURCES LICENSE_NAMES)
  configure_file(${source} ${STAGE}/licenses/${name} COPYONLY)
  list(APPEND PACKAGE_FILES licenses/${name})
endforeach()
set(STAGED_FILES)
set(ZIPPED_FILES)
set(ZELK_NSIS_INSTALL)
set(ZELK_NSIS_UNINSTALL)
foreach(file IN LISTS PACKAGE_FILES)
  list(APPEND STAGED_FILES ${STAGE}/${file})
  list(APPEND ZIPPED_FILES ${ZELK_PACKAGE_NAME}/${file})
  string(REPLACE "/" "\\" windows_name ${file})
  string(APPEND ZELK_NSIS_INSTALL "  File \"/oname=${windows_name}\" \"${STAGE}/${file}\"\n")
  string(APPEND ZELK_NSIS_UNINSTALL "  Delete \"$INSTDIR\\${windows_name}\"\n")
endforeach()

# The zip: one folder named like the zip, each file's time the same in every build.
set(ZELK_ZIP ${CMAKE_BINARY_DIR}/${ZELK_PACKAGE_NAME}.zip)
add_custom_command(
  OUTPUT ${ZELK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZELK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZELK_ZIP} --format=zip "--mtime=2026-01-01 00:00:00 UTC" ${ZIPPED_FILES}
  WORKING_DIRECTORY ${PACKAGING_OUT}
  DEPENDS ${STAGED_FILES}
  COMMENT "Zipping ${ZELK_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${ZELK_ZIP})

# The installer, made by NSIS from the same folder.
set(ZELK_SETUP ${CMAKE_BINARY_DIR}/${ZELK_PACKAGE_NAME}-setup.exe)
configure_file(${WINDOWS_DIR}/zelk-wallet.nsi.in ${PACKAGING_OUT}/zelk-wallet.nsi @ONLY)
find_program(MAKENSIS makensis)
if(MAKENSIS)
  add_custom_command(
    OUTPUT ${ZELK_SETUP}
    COMMAND ${MAKENSIS} -V2 -NOCD ${PACKAGING_OUT}/zelk-wallet.nsi
    DEPENDS ${PACKAGING_OUT}/zelk-wallet.nsi ${STAGED_FILES} ${ZELK_ICO}
    COMMENT "Making ${ZELK_PACKAGE_NAME}-setup.exe"
    VERBATIM)
  add_custom_target(windows_installer DEPENDS ${ZELK_SETUP})
else()
  add_custom_target(windows_installer
    COMMAND ${CMAKE_COMMAND} -E echo "No makensis: scripts/bootstrap.sh windows installs NSIS"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The package test builds what it checks itself, so it needs no BUILD_TESTING: it runs
# in the Windows build as configured for the program.
enable_testing()
add_test(NAME windows_package
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/package/test_windows_package.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_package PROPERTIES
  ENVIRONMENT "ZELK_BUILD=${CMAKE_BINARY_DIR}" SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)
