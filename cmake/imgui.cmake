# The GUI toolkit, built from the Debian source package that scripts/bootstrap.sh pins
# and unpacks here.
set(IMGUI_DIR "${PROJECT_SOURCE_DIR}/.cache/imgui")
if(NOT EXISTS "${IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "No toolkit source in ${IMGUI_DIR}: run scripts/bootstrap.sh first")
endif()
# The toolkit's internals that src/ui/toolkit_internals.cpp reaches are those of the
# pinned version: any other stops the build here, before it miscompiles or misbehaves.
file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/lib/library-pins.sh" imgui_pin REGEX "imgui_[0-9.]+\\+ds")
string(REGEX MATCH "imgui_([0-9.]+)\\+ds" imgui_pin "${imgui_pin}")
set(IMGUI_PINNED_VERSION "${CMAKE_MATCH_1}")
file(STRINGS "${IMGUI_DIR}/imgui.h" imgui_version REGEX "^#define IMGUI_VERSION +\"")
string(REGEX MATCH "\"([^\"]*)\"" imgui_version "${imgui_version}")
if(NOT IMGUI_PINNED_VERSION OR NOT CMAKE_MATCH_1 STREQUAL IMGUI_PINNED_VERSION)
  message(FATAL_ERROR "The toolkit in ${IMGUI_DIR} is version \"${CMAKE_MATCH_1}\", not the pinned "
                      "\"${IMGUI_PINNED_VERSION}\" (scripts/lib/library-pins.sh) that src/ui/toolkit_internals.cpp is "
                      "written for: run scripts/bootstrap.sh to unpack the pinned one")
endif()

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
target_include_directories(imgui SYSTEM PUBLIC
  ${IMGUI_DIR} ${IMGUI_DIR}/misc/cpp ${IMGUI_DIR}/misc/freetype ${PROJECT_SOURCE_DIR}/cmake)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="imconfig_zelk.h")
target_link_libraries(imgui PUBLIC Freetype::Freetype)
# Upstream code: its own warnings are not ours to fix.
target_compile_options(imgui PRIVATE -w)

# The window-shell backends: only the program links them, so tests need no display or GL.
add_library(imgui_backends STATIC
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_backends SYSTEM PUBLIC ${IMGUI_DIR}/backends)
target_link_libraries(imgui_backends PUBLIC imgui glfw OpenGL::GL ${CMAKE_DL_LIBS})
target_compile_options(imgui_backends PRIVATE -w)
# The GL loader stores its 54th function through a 53-entry array, inside a union that
# has room for it: harmless, but the bounds check would stop every sanitizer run there.
if(ZELK_SANITIZE MATCHES "undefined")
  set_source_files_properties(${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
endif()
