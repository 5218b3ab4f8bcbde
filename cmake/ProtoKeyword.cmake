# Run as a script after protoc on the four C++ files of one schema
# (cmake -DWORD=<w> -DSTEM=<gen dir>/<path without .proto> -P ...):
# protoc keeps a package component that is a C++ keyword (ruvo.operator) as
# its namespace name, which does not compile. The generated C++ takes the
# component with a trailing underscore (ruvo::operator_), as protobuf does
# for keyword field names; message names, method paths and the embedded
# descriptor keep the package as written.
foreach(f ${STEM}.pb.h ${STEM}.pb.cc ${STEM}.grpc.pb.h ${STEM}.grpc.pb.cc)
  file(READ ${f} text)
  string(REGEX REPLACE "namespace ${WORD} {" "namespace ${WORD}_ {" text "${text}")
  string(REGEX REPLACE "([^A-Za-z0-9_])${WORD}::" "\\1${WORD}_::" text "${text}")
  file(WRITE ${f} "${text}")
endforeach()
