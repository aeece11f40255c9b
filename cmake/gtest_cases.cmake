# A GoogleTest program's cases as tests, listed when ctest runs, not after every link:
#   zelk_gtest_cases(TARGET [PROPERTIES NAME VALUE...])
# A build for this host takes CMake's own listing (gtest_discover_tests). The Windows build
# is configured in its build root, by that root's CMake, and its tests run on the host;
# CMake's listing would have the host's ctest run the root's CMake's listing script, which
# an older ctest refuses (Debian 12's 3.25 that of Debian 13's 3.31). So the Windows
# programs are listed by this file instead, which any ctest since 3.25 runs.

if(DEFINED ZELK_GTEST_PROGRAM)
  # Read by ctest, from the include file written below: the cases, listed again once the
  # program or what lists it is newer than the list.
  if(NOT EXISTS "${ZELK_GTEST_PROGRAM}")
    add_test("${ZELK_GTEST_TARGET}_NOT_BUILT" "${ZELK_GTEST_TARGET}_NOT_BUILT")
    return()
  endif()
  # (IS_NEWER_THAN holds when a file is missing.)
  if(NOT EXISTS "${ZELK_GTEST_LIST}" OR NOT "${ZELK_GTEST_LIST}" IS_NEWER_THAN "${ZELK_GTEST_PROGRAM}" OR
     NOT "${ZELK_GTEST_LIST}" IS_NEWER_THAN "${ZELK_GTEST_INCLUDE}" OR
     NOT "${ZELK_GTEST_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    execute_process(COMMAND ${ZELK_GTEST_EMULATOR} "${ZELK_GTEST_PROGRAM}" --gtest_list_tests
                    WORKING_DIRECTORY "${ZELK_GTEST_DIR}" TIMEOUT 60
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${ZELK_GTEST_PROGRAM} --gtest_list_tests: ${status}\n${listing}${errors}")
    endif()
    set(words "")
    foreach(word IN LISTS ZELK_GTEST_EMULATOR ZELK_GTEST_PROGRAM)
      string(APPEND words " [==[${word}]==]")
    endforeach()
    set(properties "WORKING_DIRECTORY [==[${ZELK_GTEST_DIR}]==] SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    foreach(word IN LISTS ZELK_GTEST_PROPERTIES)
      string(APPEND properties " [==[${word}]==]")
    endforeach()
    # "Suite." then "  Case" lines; a Windows program ends its lines with CR LF.
    string(REPLACE "\r" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    set(script "")
    foreach(line IN LISTS lines)
      if(line MATCHES "#")
        message(FATAL_ERROR "${ZELK_GTEST_PROGRAM}: typed and parameterised tests are not listed here: ${line}")
      elseif(line MATCHES "^([A-Za-z0-9_]+\\.)$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(suite AND line MATCHES "^  ([A-Za-z0-9_]+)$")
        set(name "${suite}${CMAKE_MATCH_1}")
        string(APPEND script "add_test([==[${name}]==]${words} [==[--gtest_filter=${name}]==])\n"
                             "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
      endif()
    endforeach()
    if(script STREQUAL "")
      message(FATAL_ERROR "${ZELK_GTEST_PROGRAM} --gtest_list_tests listed no test:\n${listing}")
    endif()
    file(WRITE "${ZELK_GTEST_LIST}" "${script}")
  endif()
  include("${ZELK_GTEST_LIST}")
  return()
endif()

function(zelk_gtest_cases target)
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GENERATE OUTPUT "${base}_cases_include.cmake" CONTENT
"set(ZELK_GTEST_TARGET [==[${target}]==])
set(ZELK_GTEST_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZELK_GTEST_EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(ZELK_GTEST_PROPERTIES [==[${arg_PROPERTIES}]==])
set(ZELK_GTEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZELK_GTEST_INCLUDE [==[${base}_cases_include.cmake]==])
set(ZELK_GTEST_LIST [==[${base}_cases.cmake]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_cases_include.cmake")
endfunction()
