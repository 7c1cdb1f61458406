// Writing and reading the values of a message body, in definition order, without names.
// The layout of each type is in docs/protocol.md.
#pragma once

#include "zembra/remoting/errors.hpp"
#include "zembra/remoting/values.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zembra::remoting {

class BodyReader;

/// A structure of a service library: the generator gives it writeFields/readFields (ancestor first).
template <class T>
concept Structure = requires(const T& cv, T& v, BodyWriter& w, BodyReader& r) {
  cv.writeFields(w);
  v.readFields(r);
};

/// An enumeration of a service library: the generator gives it enumValueCount(E) (found by ADL).
template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
  { enumValueCount(e) } -> std::convertible_to<std::size_t>;
};

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

class BodyWriter {
 public:
  Binary& bytes() { return bytes_; }
  Binary take() { return std::move(bytes_); }

  void putU8(std::uint8_t v) { bytes_.push_back(v); }
  void putU32(std::uint32_t v);
  void putU64(std::uint64_t v);

  void put(std::int32_t v) { putU32(static_cast<std::uint32_t>(v)); }
  void put(std::int64_t v) { putU64(static_cast<std::uint64_t>(v)); }
  void put(double v);
  void put(bool v) { putU8(v ? 1 : 0); }
  void put(const Currency& v) { put(v.raw()); }
  void put(const Decimal& v);
  void put(const DateTime& v) { put(v.millis()); }
  void put(std::string_view text);  ///< throws MessageFormatError when not UTF-8
  void put(const std::string& text) { put(std::string_view(text)); }
  void put(const char* text) { put(std::string_view(text)); }
  void put(const Guid& v);
  void put(const Binary& v);
  void put(const Variant& v);

  template <Enumeration E>
  void put(E v) {
    putU8(static_cast<std::uint8_t>(v));
  }

  /// A structure: marker 0 (nil) or 1 followed by its fields.
  template <Structure T>
  void put(const std::optional<T>& v) {
    putU8(v ? 1 : 0);
    if (v) v->writeFields(*this);
  }
  template <Structure T>
  void put(const T& v) {
    putU8(1);
    v.writeFields(*this);
  }

  /// An array: marker 0 (nil) or 1, then the count and the elements.
  template <class E>
  void put(const std::optional<std::vector<E>>& v) {
    putU8(v ? 1 : 0);
    if (!v) return;
    putCount(v->size());
    for (const auto& e : *v) put(e);
  }

  template <class... Ts>
  void putAll(const Ts&... values) {
    (put(values), ...);
  }

 private:
  void putCount(std::size_t n);
  Binary bytes_;
};

class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  std::uint8_t getU8();
  std::uint32_t getU32();
  std::uint64_t getU64();

  void get(std::int32_t& v) { v = static_cast<std::int32_t>(getU32()); }
  void get(std::int64_t& v) { v = static_cast<std::int64_t>(getU64()); }
  void get(double& v);
  void get(bool& v);
  void get(Currency& v) { v = Currency::fromRaw(static_cast<std::int64_t>(getU64())); }
  void get(Decimal& v);
  void get(DateTime& v);
  void get(std::string& v);
  void get(Guid& v);
  void get(Binary& v);
  void get(Variant& v);

  template <Enumeration E>
  void get(E& v) {
    std::uint8_t ordinal = getU8();
    if (ordinal >= enumValueCount(E{})) fail("enumeration ordinal " + std::to_string(ordinal) + " out of range");
    v = static_cast<E>(ordinal);
  }

  template <Structure T>
  void get(std::optional<T>& v) {
    if (!getMarker()) {
      v.reset();
      return;
    }
    v.emplace();
    v->readFields(*this);
  }
  template <Structure T>
  void get(T& v) {
    if (!getMarker()) fail("nil element in an array of structures");
    v = T{};
    v.readFields(*this);
  }

  template <class E>
  void get(std::optional<std::vector<E>>& v) {
    if (!getMarker()) {
      v.reset();
      return;
    }
    std::size_t n = getCount();
    v.emplace();
    v->reserve(n < 1024 ? n : 1024);  // grows with what is really read, not with what the count claims
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<E, bool>) {  // std::vector<bool> hands out no bool&
        bool b = false;
        get(b);
        v->push_back(b);
      } else {
        get(v->emplace_back());
      }
    }
  }

  template <class... Ts>
  void getAll(Ts&... values) {
    (get(values), ...);
  }

  /// Throws when bytes remain unread: the two sides disagree about the definition.
  void expectEnd() const;
  [[noreturn]] void fail(const std::string& what) const;

 private:
  const std::uint8_t* take(std::size_t n);
  bool getMarker();
  std::size_t getCount();  ///< element count, at most the bytes left (every element takes one byte or more)
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace zembra::remoting
