# Windows packaging: the icon and version inside the program.
set(ZELK_PUBLISHER "The ZELK Wallet developers")
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(WINDOWS_DIR ${PACKAGING_DIR}/windows)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The Linux icon's PNGs, packed into one .ico: the sizes Explorer and the Start menu ask for.
set(ICO_SIZES 16 24 32 48 64 256)
set(ICO_PNGS)
foreach(size IN LISTS ICO_SIZES)
  list(APPEND ICO_PNGS ${PACKAGING_OUT}/icons/zelk-wallet-${size}.png)
endforeach()
set(ZELK_ICO ${PACKAGING_OUT}/zelk-wallet.ico)
add_custom_command(
  OUTPUT ${ZELK_ICO} ${ICO_PNGS}
  COMMAND /usr/bin/python3 ${PACKAGING_DIR}/icon.py ${PACKAGING_OUT}/icons ${ICO_SIZES}
  COMMAND /usr/bin/python3 ${WINDOWS_DIR}/ico.py ${ZELK_ICO} ${ICO_PNGS}
  DEPENDS ${PACKAGING_DIR}/icon.py ${WINDOWS_DIR}/ico.py
  COMMENT "Drawing the Windows icon"
  VERBATIM)

# The icon and the version resource, compiled by windres into the program.
configure_file(${WINDOWS_DIR}/zelk-wallet.rc.in ${PACKAGING_OUT}/zelk-wallet.rc @ONLY)
target_sources(zelk-wallet PRIVATE ${PACKAGING_OUT}/zelk-wallet.rc)
set_source_files_properties(${PACKAGING_OUT}/zelk-wallet.rc PROPERTIES OBJECT_DEPENDS ${ZELK_ICO})
