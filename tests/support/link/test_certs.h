#pragma once

// A throw-away self-signed server certificate and key, made with OpenSSL in
// memory for device TLS in tests and benchmarks.

#include <string>

namespace linktest {

struct TestCerts {
  std::string cert_pem;
  std::string key_pem;
};

// Made once per process; aborts the test binary when OpenSSL fails.
const TestCerts& GetTestCerts();

}  // namespace linktest
