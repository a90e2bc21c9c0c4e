# kg_fuzz_regression(NAME LIB): runs fuzz/<NAME>.cpp's entry point over every file
# of fuzz/corpus/<NAME>/ (seeds and kept crash inputs) as an ordinary test.
function(kg_fuzz_regression name lib)
  add_executable(fuzzreg_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp ${CMAKE_SOURCE_DIR}/tests/fuzz_driver.cpp)
  target_link_libraries(fuzzreg_${name} PRIVATE ${lib})
  add_test(NAME fuzzreg_${name} COMMAND fuzzreg_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  file(RELATIVE_PATH label ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(fuzzreg_${name} PROPERTIES LABELS "${label}" ENVIRONMENT "${KG_TEST_ENVIRONMENT}")
endfunction()
