# Run by ctest (through the include files rav_add_gtest_suites writes): lists
# the suites of a test program and adds one test per suite.  A program that is
# missing or cannot list its tests becomes one failing test of its own name,
# so the run does not pass with a suite silently absent.
function(rav_list_gtest_suites prog exe wd timeout)
  if(NOT EXISTS "${exe}")
    add_test("${prog}_not_built" "${exe}")
    return()
  endif()
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${wd}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 300)
  if(NOT rc EQUAL 0)
    add_test("${prog}_list" "${exe}" --gtest_list_tests)
    set_tests_properties("${prog}_list" PROPERTIES WORKING_DIRECTORY "${wd}")
    return()
  endif()
  # Suite lines start in column one and end with "." (typed suites add
  # "  # TypeParam = ..."); test lines are indented.  Brackets and semicolons
  # would upset CMake's lists, so they are taken out before splitting; no
  # suite name contains them.
  string(REPLACE ";" " " out "${out}")
  string(REPLACE "[" " " out "${out}")
  string(REPLACE "]" " " out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${prog}/${suite}")
      add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${wd}" TIMEOUT ${timeout})
      rav_set_test_cost("${name}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    add_test("${prog}_no_tests" "${exe}" --gtest_list_tests)
    set_tests_properties("${prog}_no_tests" PROPERTIES WILL_FAIL TRUE WORKING_DIRECTORY "${wd}")
  endif()
endfunction()
