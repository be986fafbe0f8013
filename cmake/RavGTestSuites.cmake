# ctest entries for a GoogleTest program, one per test suite.
#
# Each entry runs one suite's tests in one process (--gtest_filter=Suite.*).
# Starting a test program costs more than most of its tests (about a quarter
# of a CPU second under the sanitizers, for some 2,300 tests), so one process
# per suite, rather than one per test, keeps CI's test passes short while
# every test still runs and a failure still names its suite.  The suites are
# listed when ctest starts (the program's --gtest_list_tests), so adding a
# test needs no reconfigure.
#
#   rav_add_gtest_suites(TARGET [TIMEOUT seconds] [ENVIRONMENT VAR=value...])
function(rav_add_gtest_suites TARGET)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT "
set(prog [==[${TARGET}]==])
set(exe [==[$<TARGET_FILE:${TARGET}>]==])
set(wd [==[${CMAKE_BINARY_DIR}]==])
set(env [==[${ARG_ENVIRONMENT}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/RavGTestSuitesList.cmake]==])
rav_list_gtest_suites(\"\${prog}\" \"\${exe}\" \"\${wd}\" ${ARG_TIMEOUT} \"\${env}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
