# The suite's longest tests, with their seconds in the sanitizer build on two
# cores (kvrdecode_low_memory, which that build does not run, with its
# seconds in the gcc build).  ctest starts a test of higher COST first.  A
# fresh build tree has no timings of its own (ctest keeps them after a run,
# in Testing/Temporary/CTestCostData.txt), so without these it starts the
# longest tests where they stand in the list, near its end, and a parallel
# run then waits for them on one core (on nine cores the sanitizer pass took
# 97 s instead of 77).  The figures only order the start; a name that no
# longer exists is ignored.
set(RAV_TEST_COSTS
  kvr_verdicts_agree=93
  test_RavE_demosaic_plain_variants=59
  test_RavE_manager/DevelopDeterminism=42
  kvrdecode_low_memory=24
  test_RavBasicLibs_RavZ_color/RavZColorMatch=21
  test_RavE_manager/DevelopGeometryCodes=16
  test_RavE_demosaic/RavEKX16Chain=16
  test_codec/NoteValues=15
  status_literal_check=15
  test_codec/Frame=15
  fuzz_temp_folders=11
  test_RavE_demosaic/DemosaicPipelined=10
  test_codec/WhiteBalance=9
  test_RavBasicLibs_RavZ_makernote/RavZTiffExifNikon=8
  test_tools/KvrToolsTest=8
  test_RavBG3/RavBGEjpgJFXX=7
  test_RavBH/EncoderTest=7
  test_RavE_manager/DevelopEndToEnd=7)

# Gives the test NAME the table's COST, if the table has a row for it.
function(rav_set_test_cost name)
  foreach(entry IN LISTS RAV_TEST_COSTS)
    if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      set_tests_properties("${name}" PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

# Gives the tests of the table that the calling directory defines their COST
# (called at the end of each directory that adds tests by name).
function(rav_apply_test_costs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(name IN LISTS tests)
    rav_set_test_cost("${name}")
  endforeach()
endfunction()
