#pragma once

// Fuzz targets for every decoder of bytes that a device, or anything that
// reaches a device port or the UDP port, can send.
//
// A target is a function over one input. It feeds the input to a decoder
// and, where an encoder exists, checks that what decodes re-encodes to
// bytes that decode to the same value; a broken check aborts, so both
// libFuzzer and the corpus replay report it as a crash.
//
// Registering a target is one line in a file under tests/fuzz/targets/:
//
//   FUZZ_RECORD(proto::command::device::data::KXDeviceCapabilities);  // a field-list record
//   FUZZ_TARGET(udp_datagram) { ...body over `data` (std::span<const uint8_t>)... }
//
// A target's inputs are the files of tests/fuzz/corpus/<target name>/ (the
// record's type name for FUZZ_RECORD, namespaces dropped) plus the seeds its
// code makes: a FUZZ_RECORD brings its own (zeros, ones, counting bytes of
// the record's size); a hand-written target may add some from the real
// encoders with
//
//   FUZZ_SEEDS(udp_datagram) { return {bytes, ...}; }
//
// The replay fails for a target that has no input at all.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/conv/record.h"
#include "util/fmt/value.h"

namespace fuzz {

using Input = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;
using TargetFn = void (*)(Input);
using SeedsFn = std::vector<Bytes> (*)();

struct Target {
  std::string name;
  TargetFn fn;
  SeedsFn seeds = nullptr;
};

// Every registered target, in registration order.
std::vector<Target>& Targets();
// The seed makers registered by FUZZ_SEEDS, by target name.
std::vector<std::pair<std::string, SeedsFn>>& SeedMakers();
// Every seed made by code for `target`.
std::vector<Bytes> MadeSeeds(const Target& target);

struct Registrar {
  Registrar(const char* name, TargetFn fn, SeedsFn seeds = nullptr) { Targets().push_back({name, fn, seeds}); }
};
struct SeedRegistrar {
  SeedRegistrar(const char* name, SeedsFn fn) { SeedMakers().emplace_back(name, fn); }
};

// Silences the log, which decoders write to on every rejected input.
void QuietLog();

// The type name without its namespaces: "a::b::KXFoo" -> "KXFoo".
std::string ShortName(const char* qualified);

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}

// Decodes a record from the leading bytes, re-encodes it and checks that the
// encoding decodes to a record that re-encodes to the same bytes. Text fields
// are trimmed of white space when written, so the first encoding may
// normalise a record as a device sent it; from then on the round trip must be
// exact.
template <typename T>
void FuzzRecord(Input data) {
  T first{};
  if (!util::conv::FromBytes(data, first).ok()) {
    return;
  }
  const std::vector<uint8_t> encoded = util::conv::ToBytes(first);
  if (encoded.size() != util::conv::WireSize<T>()) {
    Fail("encoded size differs from the wire size", __FILE__, __LINE__);
  }
  T second{};
  if (!util::conv::FromBytes(encoded, second).ok()) {
    Fail("the re-encoded record does not decode", __FILE__, __LINE__);
  }
  if (util::conv::ToBytes(second) != encoded) {
    Fail("encoding is not stable", __FILE__, __LINE__);
  }
  T third{};
  if (!util::conv::FromBytes(encoded, third).ok() || !(third == second)) {
    Fail("the same bytes decode to another record", __FILE__, __LINE__);
  }
  (void)util::conv::FormatValue(first, true);
}

// The record in the leading bytes of `data`, if they hold one.
template <typename T>
std::optional<T> Decoded(Input data) {
  T v{};
  if (!util::conv::FromBytes(data, v).ok()) {
    return std::nullopt;
  }
  return v;
}

// Checks that an API message made from device bytes parses again: every
// string must be valid UTF-8, or a strict client refuses the whole reply.
template <typename Message>
void CheckParses(const Message& message) {
  Message again;
  if (!again.ParseFromString(message.SerializeAsString())) {
    Fail("the API message does not parse", __FILE__, __LINE__);
  }
}

template <typename T>
std::vector<Bytes> RecordSeeds() {
  constexpr size_t n = util::conv::WireSize<T>();
  Bytes counting(n);
  for (size_t i = 0; i < n; ++i) {
    counting[i] = static_cast<uint8_t>(i);
  }
  return {Bytes(n, 0), Bytes(n, 0xFF), counting, util::conv::ToBytes(T{})};
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) {       \
      ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    }                    \
  } while (0)

#define FUZZ_CONCAT_INNER(a, b) a##b
#define FUZZ_CONCAT(a, b) FUZZ_CONCAT_INNER(a, b)

// Defines and registers the target `name`; the body reads `data`.
#define FUZZ_TARGET(name)                                                                \
  static void FUZZ_CONCAT(FuzzTarget_, name)(::fuzz::Input data);                       \
  static const ::fuzz::Registrar FUZZ_CONCAT(fuzz_registrar_, name)(#name,             \
                                                                   &FUZZ_CONCAT(FuzzTarget_, name)); \
  static void FUZZ_CONCAT(FuzzTarget_, name)(::fuzz::Input data)

// Registers the round trip of a field-list record, named after its type.
#define FUZZ_RECORD(Type)                                                                           \
  static const ::fuzz::Registrar FUZZ_CONCAT(fuzz_record_, __LINE__)(::fuzz::ShortName(#Type).c_str(), \
                                                                    &::fuzz::FuzzRecord<Type>, \
                                                                    &::fuzz::RecordSeeds<Type>)

// Adds seeds made by code to the target `name`; the body returns them.
#define FUZZ_SEEDS(name)                                                                 \
  static std::vector<::fuzz::Bytes> FUZZ_CONCAT(FuzzSeeds_, name)();                    \
  static const ::fuzz::SeedRegistrar FUZZ_CONCAT(fuzz_seeds_, name)(#name,             \
                                                                   &FUZZ_CONCAT(FuzzSeeds_, name)); \
  static std::vector<::fuzz::Bytes> FUZZ_CONCAT(FuzzSeeds_, name)()
