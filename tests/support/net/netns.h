#pragma once

// Private network namespaces for tests that need a real subnet (broadcasts
// included) without touching the host's own network: two namespaces joined
// by a veth pair, created with the `ip` tool and removed at destruction,
// whatever the test's outcome. Needs the right to create namespaces (root);
// tests skip when it is missing.

#include <string>

namespace test_support::net {

class NetnsPair {
 public:
  // Names unique to this process and object. Nothing is created yet.
  NetnsPair();
  // Deletes both namespaces (their veth ends go with them).
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Creates namespaces A and B, a veth pair between them, addresses
  // `a_address` and `b_address` (with prefix length, e.g. "10.213.0.1/24") and
  // a default route in each through its veth end, so that a limited
  // broadcast leaves through the pair. On failure returns false with the
  // failing command in `why` (and cleans up what was made).
  bool Create(const std::string& a_address, const std::string& b_address, std::string& why);

  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  void Delete();

  std::string a_;
  std::string b_;
  bool created_a_ = false;
  bool created_b_ = false;
};

// Moves the calling thread (only it) into the named namespace; sockets it
// opens afterwards belong there. False with the reason in `why` on failure.
bool EnterNetns(const std::string& name, std::string& why);

}  // namespace test_support::net
