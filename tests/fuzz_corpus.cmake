# Every fuzz target's corpus (seeds and kept crash inputs) runs as an ordinary
# test: fuzzreg_<name> calls the target's entry point once per file of
# fuzz/corpus/<name>/.
include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)

function(kg_fuzz_regression name)
  add_executable(fuzzreg_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp ${CMAKE_SOURCE_DIR}/tests/fuzz_driver.cpp)
  target_link_libraries(fuzzreg_${name} PRIVATE ${ARGN})
  add_test(NAME fuzzreg_${name} COMMAND fuzzreg_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzzreg_${name} PROPERTIES TIMEOUT 300 LABELS fuzz
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${KG_TEST_ENVIRONMENT}")
endfunction()

foreach(name IN LISTS KG_FUZZ_TARGETS)
  kg_fuzz_regression(${name} ${KG_FUZZ_LIBS_${name}})
endforeach()
