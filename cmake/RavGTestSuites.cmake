# ctest entries for a GoogleTest program, one per test suite.
#
# Each entry runs one suite's tests in one process (--gtest_filter=Suite.*).
# Starting a test program costs more than most of its tests (about a quarter
# of a CPU second under the sanitizers, for some 2,300 tests), so one process
# per suite, rather than one per test, keeps CI's test passes short while
# every test still runs and a failure still names its suite.  The suites are
# listed when ctest starts (the program's --gtest_list_tests), so adding a
# test needs no reconfigure.  Each suite has 300 seconds.
function(rav_add_gtest_suites TARGET)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT "
include([==[${CMAKE_SOURCE_DIR}/cmake/RavTestCosts.cmake]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/RavGTestSuitesList.cmake]==])
rav_list_gtest_suites([==[${TARGET}]==] [==[$<TARGET_FILE:${TARGET}>]==] [==[${CMAKE_BINARY_DIR}]==] 300)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
