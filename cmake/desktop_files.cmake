# What a desktop needs of the wallet, for the Debian package and the Linux build for every
# distribution alike: the desktop entry, the software-centre listing, the icons and the
# manual page, made in the build and installed under share/.
include(GNUInstallDirs)

set(ZELK_PACKAGE_MAINTAINER "ZELK Wallet developers <zelk-wallet@example.org>"
    CACHE STRING "The package's maintainer, as name <address>")
set(ZELK_HOMEPAGE "https://zelk-wallet.example.org"
    CACHE STRING "The project's web site; software centres link to it and load the screenshots from its screens/ folder")
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# ZELK_APP_ID (CMakeLists.txt) names the desktop entry, the icon and the listing.

execute_process(COMMAND date -u -d ${ZELK_RELEASE_DATE} "+%a, %d %b %Y 00:00:00 +0000"
                OUTPUT_VARIABLE ZELK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# The programs the listing says it provides: ZELK_PROGRAMS, set by the includer.
set(ZELK_METAINFO_BINARIES "")
foreach(program IN LISTS ZELK_PROGRAMS)
  string(APPEND ZELK_METAINFO_BINARIES "    <binary>${program}</binary>\n")
endforeach()
install(TARGETS ${ZELK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PACKAGING_DIR}/desktop.in ${PACKAGING_OUT}/${ZELK_APP_ID}.desktop @ONLY)
configure_file(${PACKAGING_DIR}/metainfo.xml.in ${PACKAGING_OUT}/${ZELK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PACKAGING_OUT}/${ZELK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGING_OUT}/${ZELK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is drawn by a script, as SVG and in the usual hicolor sizes.
set(ICON_SIZES 16 24 32 48 64 128 256)
set(ICON_FILES ${PACKAGING_OUT}/icons/zelk-wallet.svg)
foreach(size IN LISTS ICON_SIZES)
  list(APPEND ICON_FILES ${PACKAGING_OUT}/icons/zelk-wallet-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${ICON_FILES}
  COMMAND /usr/bin/python3 ${PACKAGING_DIR}/icon.py ${PACKAGING_OUT}/icons ${ICON_SIZES}
  DEPENDS ${PACKAGING_DIR}/icon.py
  COMMENT "Drawing the icon"
  VERBATIM)
install(FILES ${PACKAGING_OUT}/icons/zelk-wallet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZELK_APP_ID}.svg)
foreach(size IN LISTS ICON_SIZES)
  install(FILES ${PACKAGING_OUT}/icons/zelk-wallet-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ZELK_APP_ID}.png)
endforeach()

# Manual pages (and the includer's other PACKAGING_PAGES) carry the version; they are
# compressed without a time stamp, so builds repeat exactly.
set(COMPRESSED_FILES)
foreach(page IN LISTS ZELK_PROGRAMS PACKAGING_PAGES)
  if(page IN_LIST ZELK_PROGRAMS)
    set(page ${page}.1)
  endif()
  configure_file(${PACKAGING_DIR}/${page}.in ${PACKAGING_OUT}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${PACKAGING_OUT}/${page}.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${PACKAGING_OUT}/${page} ${PACKAGING_OUT}/${page}.gz
    DEPENDS ${PACKAGING_OUT}/${page}
    VERBATIM)
  list(APPEND COMPRESSED_FILES ${PACKAGING_OUT}/${page}.gz)
  if(page MATCHES "\\.1$")
    install(FILES ${PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
add_custom_target(zelk_install_files ALL DEPENDS ${ICON_FILES} ${COMPRESSED_FILES})
