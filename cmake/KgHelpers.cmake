# kg_library(NAME SOURCES ... [LIBS ...])      static library of a folder, hidden visibility
# kg_test(NAME SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s])
#                                              GoogleTest program registered with ctest
# kg_bench(NAME SOURCES ... [LIBS ...])        Google Benchmark program
include_guard(GLOBAL)

set(KG_PCH_HEADERS <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
    <QtCore/QVariant> <QtCore/QHash> <QtCore/QList> <QtCore/QDateTime> <vector>
    <memory> <functional> <string>)

# Code that may end up in libKGnLgqib.so keeps its symbols to itself: the
# module exports only its entry points. Without GNU unique symbols, the type
# data of the standard library's templates does not linger in the dynamic
# symbol table either.
function(kg_hidden_visibility name)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
endfunction()

function(kg_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_precompile_headers(${name} PRIVATE ${KG_PCH_HEADERS})
  kg_hidden_visibility(${name})
endfunction()

# Test programs share one precompiled header (kg_test_pch, tests/CMakeLists.txt)
# and carry the label of their folder below tests/ ("platform/soap", "erp/app-server").
function(kg_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Qt6::Core)
  target_precompile_headers(${name} REUSE_FROM kg_test_pch)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  file(RELATIVE_PATH label ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set(env QT_QPA_PLATFORM=offscreen ${KG_TEST_ENVIRONMENT} ${A_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               LABELS "${label}"
               ENVIRONMENT "${env}")
endfunction()

function(kg_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Qt6::Core)
endfunction()
