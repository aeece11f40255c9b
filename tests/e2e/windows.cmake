# The Windows programs' end-to-end tests: the real window under Wine in Xvfb, each test in
# a Wine prefix of its own, against the local node built for the host.
set(ZELK_HOST_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH "The host build: its zelk-devnode and wallet_probe")
add_test(NAME e2e_windows
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_windows.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_windows PROPERTIES
  ENVIRONMENT "ZELK_PROBE=$<TARGET_FILE:wallet_probe>;ZELK_WALLET=$<TARGET_FILE:zelk-wallet>;ZELK_DEVNODE=${ZELK_HOST_BUILD}/zelk-devnode;ZELK_HOST_PROBE=${ZELK_HOST_BUILD}/wallet_probe;ZELK_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;ZELK_WINEPREFIX=${PROJECT_SOURCE_DIR}/.cache/wine"
  SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS e2e)

# A UI Automation client, as a reader is one, reading the real window's tree under Wine.
add_executable(uia_client ${CMAKE_CURRENT_LIST_DIR}/uia_client.cpp ${PROJECT_SOURCE_DIR}/src/reader/uia/system.cpp)
target_include_directories(uia_client PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(uia_client PRIVATE nlohmann_json::nlohmann_json ole32 oleaut32)
add_test(NAME e2e_windows_reader
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_windows_reader.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_windows_reader PROPERTIES
  ENVIRONMENT "ZELK_PROBE=$<TARGET_FILE:wallet_probe>;ZELK_UIA_CLIENT=$<TARGET_FILE:uia_client>;ZELK_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;ZELK_WINEPREFIX=${PROJECT_SOURCE_DIR}/.cache/wine"
  SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS e2e)

# The tray's cases of ui_tests.exe, which need an X server for Wine to make their windows.
add_test(NAME e2e_windows_tray
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/test_windows_tray.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_windows_tray PROPERTIES
  ENVIRONMENT "ZELK_UI_TESTS=$<TARGET_FILE:ui_tests>;ZELK_WINEPREFIX=${PROJECT_SOURCE_DIR}/.cache/wine"
  SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)

# The zip's programs as the Start menu starts them: the launcher, the node it starts.
add_test(NAME windows_launch
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/package/test_windows_launch.py -v
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(windows_launch PROPERTIES
  ENVIRONMENT "ZELK_BUILD=${CMAKE_BINARY_DIR};ZELK_LAYOUT_DUMP=${ZELK_HOST_BUILD}/layout_dump;ZELK_WINEPREFIX=${PROJECT_SOURCE_DIR}/.cache/wine"
  SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS package)
