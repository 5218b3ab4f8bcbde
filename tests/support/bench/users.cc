/*
 * Builds a deterministic user record from an index for benchmarks.
 */
#include "support/bench/users.h"

#include <string>

namespace test_support::bench {

ruvo::user::UserInfo BenchUser(size_t i) {
  ruvo::user::UserInfo u;
  u.mutable_hdr()->set_id("user-" + std::to_string(i));
  u.mutable_hdr()->set_numofcard(2);
  u.mutable_hdr()->set_numoffinger(2);
  u.set_name("Bench User " + std::to_string(i));
  // Bytes come from `i` cast to char, so indices 256 apart share PIN and card bytes; templates
  // depend only on `k` and are the same for every user.
  u.set_pin(std::string(32, static_cast<char>(i)));
  for (int k = 0; k < 2; ++k) {
    auto* c = u.add_cards();
    c->set_type(ruvo::card::CARD_TYPE_CSN);
    c->set_size(8);
    c->set_data(std::string(8, static_cast<char>(i + k)));
    auto* f = u.add_fingers();
    f->set_index(k);
    f->add_templates(std::string(384, static_cast<char>(k + 1)));
    f->add_templates(std::string(384, static_cast<char>(k + 2)));
  }
  return u;
}

}  // namespace test_support::bench
