# Generates C++ messages and gRPC stubs from every .proto under src/ at build
# time; nothing generated is committed. Imports are relative to src/.
file(GLOB_RECURSE PROTO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.proto)
set(PROTO_OUT ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${PROTO_OUT})
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
find_program(PROTOC_BIN protoc REQUIRED)
find_program(GRPC_PYTHON_PLUGIN grpc_python_plugin REQUIRED)

# Package components that are C++ keywords (see ProtoKeyword.cmake).
set(PROTO_KEYWORD_PACKAGES operator)

set(PROTO_SRCS)
foreach(proto ${PROTO_FILES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${proto})
  string(REGEX REPLACE "\\.proto$" "" stem ${rel})
  set(outs ${PROTO_OUT}/${stem}.pb.cc ${PROTO_OUT}/${stem}.pb.h
           ${PROTO_OUT}/${stem}.grpc.pb.cc ${PROTO_OUT}/${stem}.grpc.pb.h)
  set(keyword_fix)
  foreach(word ${PROTO_KEYWORD_PACKAGES})
    if(rel MATCHES "(^|/)${word}/")
      list(APPEND keyword_fix COMMAND ${CMAKE_COMMAND} -DWORD=${word} -DSTEM=${PROTO_OUT}/${stem}
           -P ${CMAKE_SOURCE_DIR}/cmake/ProtoKeyword.cmake)
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${PROTOC_BIN} -I ${CMAKE_SOURCE_DIR}/src
            --cpp_out=${PROTO_OUT} --grpc_out=${PROTO_OUT}
            --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} ${proto}
            ${keyword_fix}
    DEPENDS ${proto} ${PROTO_FILES} ${CMAKE_SOURCE_DIR}/cmake/ProtoKeyword.cmake
    COMMENT "protoc ${rel}" VERBATIM)
  list(APPEND PROTO_SRCS ${PROTO_OUT}/${stem}.pb.cc ${PROTO_OUT}/${stem}.grpc.pb.cc)
endforeach()

add_library(api_schema STATIC ${PROTO_SRCS})
target_include_directories(api_schema PUBLIC ${PROTO_OUT})
target_link_libraries(api_schema PUBLIC gRPC::grpc++ protobuf::libprotobuf)
# Generated code: no warnings of ours to see, and line tables are enough to
# place a frame in it (full debug information doubles its compile time).
target_compile_options(api_schema PRIVATE -w -g1)
# The service stubs (.grpc.pb.cc) compile in batches: each parses the whole
# of gRPC's headers, which a batch parses once. The messages (.pb.cc) cannot
# share a unit: each defines the same file-local tables.
set(PROTO_MESSAGE_SRCS ${PROTO_SRCS})
list(FILTER PROTO_MESSAGE_SRCS EXCLUDE REGEX "\\.grpc\\.pb\\.cc$")
set_source_files_properties(${PROTO_MESSAGE_SRCS} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Python modules for tests that call the gateway the way a Python client would.
set(PY_PROTO_OUT ${CMAKE_BINARY_DIR}/py)
file(MAKE_DIRECTORY ${PY_PROTO_OUT})
add_custom_command(OUTPUT ${PY_PROTO_OUT}/.stamp
  COMMAND ${PROTOC_BIN} -I ${CMAKE_SOURCE_DIR}/src
          --python_out=${PY_PROTO_OUT} --grpc_out=${PY_PROTO_OUT}
          --plugin=protoc-gen-grpc=${GRPC_PYTHON_PLUGIN} ${PROTO_FILES}
  COMMAND ${CMAKE_COMMAND} -E touch ${PY_PROTO_OUT}/.stamp
  DEPENDS ${PROTO_FILES}
  COMMENT "python protos")
add_custom_target(py_protos ALL DEPENDS ${PY_PROTO_OUT}/.stamp)
