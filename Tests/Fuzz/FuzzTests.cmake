# odbc_index_fuzz_tests(<folder of the fuzz targets>)
# Each target runs for a fixed number of inputs from seed 1, so that a run is
# bounded and repeatable; a failing input is written to the test's folder.
function(odbc_index_fuzz_tests folder)
  set(options -seed=1 -max_len=512 -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
  add_test(NAME fuzz.LookupFormatter COMMAND ${folder}/fuzz-lookup-formatter -runs=30000 ${options})
  add_test(NAME fuzz.ConnectionString COMMAND ${folder}/fuzz-connection-string -runs=300000 ${options})
  set_tests_properties(fuzz.LookupFormatter fuzz.ConnectionString PROPERTIES TIMEOUT 600)
endfunction()
