# Compiles one-line sources against a floor's include root: an include of the
# floor's own or a lower floor's header must compile, one of a higher floor's
# must not. Run by CTest with -DCXX=<compiler> -DFLOORS=<build>/floors
# -DGEN=<generated headers>.
set(cases
  "util|util/conv/bytes.h|ok"
  "util|proto/packet/packet.h|fail"
  "util|gateway/err/multi.h|fail"
  "proto|util/conv/bytes.h|ok"
  "proto|proto/packet/packet.h|ok"
  "proto|gateway/err/multi.h|fail"
  "gateway|proto/packet/packet.h|ok")
set(roots_util ${FLOORS}/util)
set(roots_proto ${FLOORS}/proto ${FLOORS}/util)
set(roots_gateway ${FLOORS}/gateway ${FLOORS}/proto ${FLOORS}/util ${GEN})
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 floor)
  list(GET parts 1 header)
  list(GET parts 2 want)
  set(flags -std=c++20 -fsyntax-only -DASIO_STANDALONE)
  foreach(root ${roots_${floor}})
    list(APPEND flags -I${root})
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/floor_case.cc "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${CMAKE_CURRENT_BINARY_DIR}/floor_case.cc
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(want STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${floor} floor cannot include ${header}:\n${err}")
  elseif(want STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "${floor} floor includes ${header} from a floor above it")
  endif()
  message(STATUS "${floor} -> ${header}: ${want}")
endforeach()
