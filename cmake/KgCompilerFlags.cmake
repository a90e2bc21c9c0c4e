# Warnings, -Werror and sanitizers for every target of the tree. Test programs
# get the sanitizer options through KG_TEST_ENVIRONMENT (see kg_test).
include_guard(GLOBAL)

if(KG_WARNINGS)
  add_compile_options(-Wall -Wextra -Wpedantic)
endif()
if(KG_WERROR)
  add_compile_options(-Werror)
endif()

set(KG_TEST_ENVIRONMENT "")
if(KG_SANITIZE)
  string(REPLACE "," ";" _kg_sanitizers "${KG_SANITIZE}")
  foreach(s IN LISTS _kg_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "KG_SANITIZE: unknown sanitizer '${s}' (address, undefined, thread)")
    endif()
  endforeach()
  if("thread" IN_LIST _kg_sanitizers AND "address" IN_LIST _kg_sanitizers)
    message(FATAL_ERROR "KG_SANITIZE: thread and address do not go together")
  endif()
  add_compile_options(-fsanitize=${KG_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KG_SANITIZE})
  if("address" IN_LIST _kg_sanitizers)
    # Leaks are reported except those of fontconfig's caches (cmake/lsan.supp).
    list(APPEND KG_TEST_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
  if("undefined" IN_LIST _kg_sanitizers)
    list(APPEND KG_TEST_ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  if("thread" IN_LIST _kg_sanitizers)
    list(APPEND KG_TEST_ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
  endif()
endif()

# The same options for whoever runs the tests of this build dir (gtest's
# discovery runs the test programs before ctest applies ENVIRONMENT):
# scripts/test.sh sources this file.
set(_kg_env_script "# Written by CMake: the test environment of this build.\n")
foreach(e IN LISTS KG_TEST_ENVIRONMENT)
  string(APPEND _kg_env_script "export ${e}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kg-test-env.sh CONTENT "${_kg_env_script}" @ONLY)
