# The dynamic symbols that libKGnLgqib.so defines are exactly the entry points
# named in the version script. Run with -DLIB=<library> -DMAP=<version script> -DNM=<nm>.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  # Every symbol the table defines counts, local ones included.
  if(line MATCHES "^([^ ]+) [A-Za-z] ")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

file(READ ${MAP} map)
string(REPLACE ";" " " map "${map}")
string(REGEX MATCH "global:([^}]*)local:" body "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")
list(SORT expected)

if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " e "${expected}")
  string(REPLACE ";" "\n  " x "${exported}")
  message(FATAL_ERROR "libKGnLgqib.so exports\n  ${x}\nexpected\n  ${e}")
endif()
list(LENGTH exported n)
message(STATUS "libKGnLgqib.so exports its ${n} entry points and nothing else")
