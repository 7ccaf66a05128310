# Writes one ctest entry per test suite of a GoogleTest executable: each entry
# runs its suite's tests in one process (--gtest_filter=<suite>.*), so a run
# starts a process per suite rather than per test. Called after each build of
# the executable:
#   cmake -D TEST_EXECUTABLE=<file> -D CTEST_FILE=<out> -D TEST_TIMEOUT=<seconds>
#         [-D TEST_ENVIRONMENT=<NAME=value>] -P lumen_gtest_suites.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result TIMEOUT 60)
if(NOT _result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${_result}):\n${_listing}\n${_errors}")
endif()

# The listing holds a line per suite ("Suite." or "Prefix/Suite/0.", perhaps
# with a "# TypeParam = ..." note) followed by its tests, indented.
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.")
    set(_suite "${CMAKE_MATCH_1}")
    # A suite that is off as a whole runs nothing.
    if(NOT _suite MATCHES "(^|/)DISABLED_")
      list(APPEND _suites "${_suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _suites)

set(_text "")
foreach(_suite IN LISTS _suites)
  string(APPEND _text "add_test([==[${_suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n")
  string(APPEND _text "set_tests_properties([==[${_suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}")
  if(TEST_ENVIRONMENT)
    string(APPEND _text " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
  endif()
  string(APPEND _text ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${_text}")
