# kg_library(NAME SOURCES ... [LIBS ...])      static library of a platform folder
# kg_test(NAME SOURCES ... [LIBS ...])         GoogleTest program registered with ctest
# kg_bench(NAME SOURCES ... [LIBS ...])        Google Benchmark program
include_guard(GLOBAL)

set(KG_PCH_HEADERS <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
    <QtCore/QVariant> <QtCore/QHash> <QtCore/QList> <QtCore/QDateTime> <vector>
    <memory> <functional> <string>)

function(kg_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  target_precompile_headers(${name} PRIVATE ${KG_PCH_HEADERS})
endfunction()

# Test programs share one precompiled header.
function(kg_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Qt6::Core)
  if(TARGET kg_test_pch)
    target_precompile_headers(${name} REUSE_FROM kg_test_pch)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${A_ENV}")
endfunction()

function(kg_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Qt6::Core)
endfunction()
