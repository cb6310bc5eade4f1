# odbc_index_fuzz_tests(<folder of the fuzz targets>)
# Each target runs for a fixed number of inputs from seed 1, so that a run is
# bounded and repeatable; a failing input is written to the test's folder. A
# target that could not be built is reported as skipped.
set(ODBC_INDEX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(odbc_index_fuzz_tests folder)
  set(run sh ${ODBC_INDEX_FUZZ_DIR}/RunFuzzTarget.sh)
  set(options -seed=1 -max_len=512 -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
  add_test(NAME fuzz.LookupFormatter COMMAND ${run} ${folder}/fuzz-lookup-formatter -runs=8000 ${options})
  add_test(NAME fuzz.ConnectionString COMMAND ${run} ${folder}/fuzz-connection-string -runs=100000 ${options})
  set_tests_properties(fuzz.LookupFormatter fuzz.ConnectionString PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endfunction()
