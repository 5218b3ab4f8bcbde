#pragma once

// The generic codec of device records.
//
// A device record is a plain struct plus one field list, `kFields`, that
// gives the wire order of its fields. Every field is written little-endian,
// packed, in list order; from that one list each record gets
//   WireSize<T>()        its wire size, a constant expression;
//   Encode(writer, v)    appends the record to a Writer;
//   Decode(reader, v)    reads it from a Reader (fails as one read of
//                        WireSize<T>() bytes: "EOF" / "unexpected EOF");
//   ToBytes / FromBytes  the same over a byte vector / the leading bytes of a
//                        buffer (extra bytes are left unread);
//   FormatValue(v, plus) the text form for util::fmt::V ({1 2 abc}) and
//                        util::fmt::PlusV ({ID:1 Type:2 Name:abc}).
//
// Example:
//
//   struct KXDoorRelay {
//     uint32_t DeviceID = 0;
//     uint8_t Port = 0;
//     bool operator==(const KXDoorRelay&) const = default;
//
//     static constexpr auto kFields = util::conv::Fields(
//         util::conv::Field("DeviceID", &KXDoorRelay::DeviceID),
//         util::conv::Field("Port", &KXDoorRelay::Port),
//         util::conv::Reserved(3));
//   };
//   static_assert(util::conv::WireSize<KXDoorRelay>() == 8);
//
// and, once per namespace that holds records, `using util::conv::FormatValue;`
// so that util::fmt finds the text form by argument-dependent lookup.
//
// The wire form of a `Field` follows from the member's type:
//   bool                     one byte, 1 for true; reads true only from 1
//   integers of any width    their own width (uint8_t ... int64_t)
//   enumerations             the width of their underlying type
//   std::array<E, N>         N elements of E back to back: byte arrays,
//                            arrays of integers, arrays of arrays, records
//   another record           its own fields, nested in place
// `Text` fields are std::string members (or std::array of them) stored as
// fixed-width, zero-padded text: written with TrimStringToByte (or, with
// kUntrimmed, cut and padded without trimming), read with TrimBufToString.
// `Reserved(n)` is a run of n bytes that has no member: written as zeros,
// skipped on reading and never printed. A field marked kSecret is printed as
// "[secret]" and never shows its value. Records with a variable or irregular
// layout get a hand-written codec over the same Reader and Writer.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/conv/bytes.h"
#include "util/conv/text.h"
#include "util/fmt/value.h"

namespace util::conv {

// Options of one field; combine with |.
struct FieldOptions {
  bool secret = false;     // never printed
  bool untrimmed = false;  // text written without trimming white space

  constexpr FieldOptions operator|(FieldOptions other) const {
    return {secret || other.secret, untrimmed || other.untrimmed};
  }
};
inline constexpr FieldOptions kSecret{.secret = true};
inline constexpr FieldOptions kUntrimmed{.untrimmed = true};

template <typename C, typename M>
struct ValueField {
  std::string_view name;
  M C::*member;
  FieldOptions options;
};

template <typename C, typename M>
struct TextField {
  std::string_view name;
  M C::*member;
  std::size_t width;  // of one text
  FieldOptions options;
};

struct ReservedField {
  std::size_t width;
};

template <typename... Fs>
struct FieldList {
  std::tuple<Fs...> fields;
};

namespace internal {

template <typename T>
struct ArrayTraits : std::false_type {};
template <typename E, std::size_t N>
struct ArrayTraits<std::array<E, N>> : std::true_type {
  using Element = E;
  static constexpr std::size_t kCount = N;
};
template <typename T>
concept StdArray = ArrayTraits<T>::value;

template <typename T>
struct IsFieldList : std::false_type {};
template <typename... Fs>
struct IsFieldList<FieldList<Fs...>> : std::true_type {};

// One-byte integer elements, copied in bulk.
template <typename T>
concept ByteLike = std::is_integral_v<T> && sizeof(T) == 1 && !std::is_same_v<T, bool>;
template <typename T>
concept ByteArray = StdArray<T> && ByteLike<typename ArrayTraits<T>::Element>;

}  // namespace internal

// A struct with a field list.
template <typename T>
concept Record = std::is_class_v<T> && requires { T::kFields; } &&
                 internal::IsFieldList<std::remove_cvref_t<decltype(T::kFields)>>::value;

template <typename T>
constexpr bool IsWireValue() {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return true;
  } else if constexpr (internal::StdArray<T>) {
    return IsWireValue<typename internal::ArrayTraits<T>::Element>();
  } else {
    return Record<T>;
  }
}

// Anything with a fixed wire form: integers, booleans, enumerations, records
// and std::array of these.
template <typename T>
concept WireValue = IsWireValue<T>();

template <typename T>
constexpr bool IsTextValue() {
  if constexpr (std::is_same_v<T, std::string>) {
    return true;
  } else if constexpr (internal::StdArray<T>) {
    return IsTextValue<typename internal::ArrayTraits<T>::Element>();
  } else {
    return false;
  }
}

// The field list of a record, in wire order.
template <typename... Fs>
constexpr FieldList<Fs...> Fields(Fs... fields) {
  return {std::tuple<Fs...>(fields...)};
}

// A member whose wire form follows from its type (see the file comment).
template <typename C, typename M>
constexpr ValueField<C, M> Field(std::string_view name, M C::*member, FieldOptions options = {}) {
  static_assert(!IsTextValue<M>(), "text members are declared with Text(name, member, width)");
  static_assert(IsTextValue<M>() || IsWireValue<M>(),
                "a field is an integer, bool, enumeration, record or std::array of these");
  return {name, member, options};
}

// A std::string member (or std::array of them) stored as fixed-width text
// fields of `width` bytes each.
template <typename C, typename M>
constexpr TextField<C, M> Text(std::string_view name, M C::*member, std::size_t width,
                               FieldOptions options = {}) {
  static_assert(IsTextValue<M>(), "a text field is a std::string or std::array of them");
  return {name, member, width, options};
}

// `width` reserved bytes: zeros on the wire, no member.
constexpr ReservedField Reserved(std::size_t width) { return {width}; }

template <WireValue T>
constexpr std::size_t WireSize();

namespace internal {

template <typename M>
constexpr std::size_t TextSize(std::size_t width) {
  if constexpr (StdArray<M>) {
    return ArrayTraits<M>::kCount * TextSize<typename ArrayTraits<M>::Element>(width);
  } else {
    return width;
  }
}

template <typename C, typename M>
constexpr std::size_t FieldSize(const ValueField<C, M>&) {
  return WireSize<M>();
}
template <typename C, typename M>
constexpr std::size_t FieldSize(const TextField<C, M>& f) {
  return TextSize<M>(f.width);
}
constexpr std::size_t FieldSize(const ReservedField& f) { return f.width; }

}  // namespace internal

// The wire size of T, usable in static_assert.
template <WireValue T>
constexpr std::size_t WireSize() {
  if constexpr (std::is_integral_v<T>) {
    return sizeof(T);
  } else if constexpr (std::is_enum_v<T>) {
    return sizeof(std::underlying_type_t<T>);
  } else if constexpr (internal::StdArray<T>) {
    return internal::ArrayTraits<T>::kCount * WireSize<typename internal::ArrayTraits<T>::Element>();
  } else {
    return std::apply([](const auto&... f) { return (std::size_t{0} + ... + internal::FieldSize(f)); },
                      T::kFields.fields);
  }
}

namespace internal {

template <typename T>
void EncodeValue(Writer& w, const T& v);
template <typename T>
void DecodeValue(Reader& r, T& v);

template <typename M>
void EncodeText(Writer& w, const M& v, std::size_t width, bool untrimmed) {
  if constexpr (StdArray<M>) {
    for (const auto& e : v) {
      EncodeText(w, e, width, untrimmed);
    }
  } else if (untrimmed) {
    std::string_view text = std::string_view(v).substr(0, width);
    w.Bytes(text);
    w.Zeros(width - text.size());
  } else {
    w.Bytes(TrimStringToByte(v, width));
  }
}

template <typename M>
void DecodeText(Reader& r, M& v, std::size_t width) {
  if constexpr (StdArray<M>) {
    for (auto& e : v) {
      DecodeText(r, e, width);
    }
  } else {
    v = TrimBufToString(r.Bytes(width));
  }
}

template <typename C, typename M>
void EncodeField(Writer& w, const C& record, const ValueField<C, M>& f) {
  EncodeValue(w, record.*f.member);
}
template <typename C, typename M>
void EncodeField(Writer& w, const C& record, const TextField<C, M>& f) {
  EncodeText(w, record.*f.member, f.width, f.options.untrimmed);
}
template <typename C>
void EncodeField(Writer& w, const C&, const ReservedField& f) {
  w.Zeros(f.width);
}

template <typename C, typename M>
void DecodeField(Reader& r, C& record, const ValueField<C, M>& f) {
  DecodeValue(r, record.*f.member);
}
template <typename C, typename M>
void DecodeField(Reader& r, C& record, const TextField<C, M>& f) {
  DecodeText(r, record.*f.member, f.width);
}
template <typename C>
void DecodeField(Reader& r, C&, const ReservedField& f) {
  r.Skip(f.width);
}

template <typename T>
void EncodeValue(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.Int(v);
  } else if constexpr (std::is_enum_v<T>) {
    w.Int(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (ByteArray<T>) {
    w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
  } else if constexpr (StdArray<T>) {
    for (const auto& e : v) {
      EncodeValue(w, e);
    }
  } else {
    std::apply([&](const auto&... f) { (EncodeField(w, v, f), ...); }, T::kFields.fields);
  }
}

template <typename T>
void DecodeValue(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = r.Bool();
  } else if constexpr (std::is_integral_v<T>) {
    v = r.Int<T>();
  } else if constexpr (std::is_enum_v<T>) {
    v = static_cast<T>(r.Int<std::underlying_type_t<T>>());
  } else if constexpr (ByteArray<T>) {
    r.ReadInto(std::span<uint8_t>(reinterpret_cast<uint8_t*>(v.data()), v.size()));
  } else if constexpr (StdArray<T>) {
    for (auto& e : v) {
      DecodeValue(r, e);
    }
  } else {
    std::apply([&](const auto&... f) { (DecodeField(r, v, f), ...); }, T::kFields.fields);
  }
}

}  // namespace internal

// Appends the wire form of `v`.
template <WireValue T>
void Encode(Writer& w, const T& v) {
  internal::EncodeValue(w, v);
}

// Reads `v` from the reader's position. When fewer than WireSize<T>() bytes
// remain, records "EOF" (none) or "unexpected EOF" (some) in the reader and
// leaves `v` unchanged.
template <WireValue T>
void Decode(Reader& r, T& v) {
  if (r.Need(WireSize<T>())) {
    internal::DecodeValue(r, v);
  }
}

template <WireValue T>
std::vector<uint8_t> ToBytes(const T& v) {
  std::vector<uint8_t> out;
  out.reserve(WireSize<T>());
  Writer w(out);
  Encode(w, v);
  return out;
}

// Decodes `v` from the leading bytes of `data`.
template <WireValue T>
absl::Status FromBytes(std::span<const uint8_t> data, T& v) {
  Reader r(data);
  Decode(r, v);
  return r.status();
}

template <WireValue T>
absl::StatusOr<T> FromBytes(std::span<const uint8_t> data) {
  T v{};
  absl::Status status = FromBytes(data, v);
  if (!status.ok()) {
    return status;
  }
  return v;
}

// Decodes `data` as records of T back to back, in order. Data that ends
// inside a record fails the whole list ("unexpected EOF"); no data gives an
// empty list.
template <WireValue T>
absl::StatusOr<std::vector<T>> ListFromBytes(std::span<const uint8_t> data) {
  std::vector<T> out;
  out.reserve(data.size() / WireSize<T>());
  Reader r(data);
  while (r.status().ok() && r.remaining() > 0) {
    T v{};
    Decode(r, v);
    if (r.status().ok()) {
      out.push_back(std::move(v));
    }
  }
  if (!r.status().ok()) {
    return r.status();
  }
  return out;
}

// The wire form of `list`: the records back to back.
template <WireValue T>
std::vector<uint8_t> ListToBytes(std::span<const T> list) {
  std::vector<uint8_t> out;
  out.reserve(list.size() * WireSize<T>());
  Writer w(out);
  for (const T& v : list) {
    Encode(w, v);
  }
  return out;
}

// Union fields: a record stored in, or read from, the leading bytes of a
// byte array. The rest of the array is left as it is; neither can fail.
template <WireValue T, std::size_t N>
void EncodeInto(std::array<uint8_t, N>& dest, const T& v) {
  static_assert(WireSize<T>() <= N, "the record does not fit the array");
  std::vector<uint8_t> bytes = ToBytes(v);
  std::copy(bytes.begin(), bytes.end(), dest.begin());
}

template <WireValue T, std::size_t N>
T DecodeFrom(const std::array<uint8_t, N>& src) {
  static_assert(WireSize<T>() <= N, "the record does not fit the array");
  T v{};
  Reader r(src);
  internal::DecodeValue(r, v);
  return v;
}

template <Record T>
std::string FormatValue(const T& v, bool plus);

namespace internal {

inline constexpr std::string_view kSecretText = "[secret]";

template <typename M>
std::string FormatMember(const M& v, bool plus) {
  if constexpr (Record<M>) {
    return util::conv::FormatValue(v, plus);
  } else if constexpr (StdArray<M>) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) {
        out += ' ';
      }
      out += FormatMember(v[i], plus);
    }
    out += ']';
    return out;
  } else {
    return util::fmt::Format(v, plus);
  }
}

template <typename C, typename F>
void AppendField(std::string& out, const C& record, const F& f, bool plus) {
  if constexpr (!std::is_same_v<F, ReservedField>) {
    if (out.size() > 1) {
      out += ' ';
    }
    if (plus) {
      out.append(f.name);
      out += ':';
    }
    if (f.options.secret) {
      out.append(kSecretText);
    } else {
      out += FormatMember(record.*f.member, plus);
    }
  }
}

}  // namespace internal

// {v1 v2 ...}, or {Name1:v1 Name2:v2 ...} with `plus`; reserved runs are
// left out and secret fields print as [secret].
template <Record T>
std::string FormatValue(const T& v, bool plus) {
  std::string out = "{";
  std::apply([&](const auto&... f) { (internal::AppendField(out, v, f, plus), ...); }, T::kFields.fields);
  out += '}';
  return out;
}

}  // namespace util::conv
