# The Debian package, built with CPack from the install: the wallet, the local node and
# what a desktop needs of them.
set(ZELK_PROGRAMS zelk-wallet zelk-devnode zelk-launch)
set(PACKAGING_PAGES changelog)
# The package's version names the release it is built for (2.0.0+deb13): the packages of
# one version for Debian 12 and 13 then sit in one folder, and each upgrades to the next.
file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
set(os_ID "")
set(os_VERSION_ID "")
set(os_VERSION_CODENAME "")
foreach(line IN LISTS os_release)
  string(REGEX MATCH "^([A-Z_]+)=\"?([^\"]*)\"?$" _ "${line}")
  set(os_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(os_ID STREQUAL "debian")
  set(os_ID deb)
endif()
if(NOT os_VERSION_ID)
  set(os_VERSION_ID "${os_VERSION_CODENAME}")  # sid and testing have no number
endif()
string(REGEX REPLACE "[^a-z0-9.]" "" ZELK_RELEASE_TAG "${os_ID}${os_VERSION_ID}")
set(ZELK_DEB_VERSION ${PROJECT_VERSION})
if(ZELK_RELEASE_TAG)
  string(APPEND ZELK_DEB_VERSION "+${ZELK_RELEASE_TAG}")
endif()

include(cmake/desktop_files.cmake)

# The copyright notice and the Debian changelog carry the version.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ZELK_LICENSE_TEXT)
configure_file(${PACKAGING_DIR}/copyright.in ${PACKAGING_OUT}/copyright @ONLY)
install(FILES ${PACKAGING_OUT}/copyright ${PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-wallet)
set(CPACK_PACKAGE_VERSION ${ZELK_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop wallet for the ZELK proof-of-work coin")
set(CPACK_PACKAGE_DESCRIPTION
    "ZELK Wallet shows the balance of a freshly made ZELK address, starts and
stops mining on a node and follows its hash rate and blocks, and checks a
payment against the balance. It talks to the node's HTTP explorer API in the
background, so its window never waits for the network.
.
The package also holds zelk-devnode, a local node with real proof-of-work
mining that the wallet reaches on 127.0.0.1 without any setting. The menu
entry starts the wallet through zelk-launch, which starts that node first
when no node answers, and stops it once no wallet needs it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZELK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The wallet loads libcurl at its first request, so the library scan cannot see it: the
# package that holds the build's libcurl.so.4 (libcurl4, or libcurl4t64 on Debian 13)
# is named by hand, from the release that CURLOPT_PROTOCOLS_STR arrived in.
execute_process(COMMAND dpkg-query -S /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libcurl.so.4
                OUTPUT_VARIABLE curl_owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX REPLACE ":.*" "" curl_package "${curl_owner}")
if(curl_package)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${curl_package} (>= 7.85.0)")
else()
  message(WARNING "No Debian package holds libcurl.so.4: the package will not depend on libcurl")
endif()
# A GL driver to draw with, the trust store an https node is checked against, and the
# bridge a screen reader is served through, loaded when one is announced (as Debian 13
# and Debian 12 name it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, ca-certificates, libatk-bridge2.0-0t64 | libatk-bridge2.0-0")
include(CPack)
