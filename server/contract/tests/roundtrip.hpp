// Round trip of every structure, array, enumeration and exception of a generated library through the
// codec, with values at the edges. Define ROUNDTRIP_NAMESPACE (the generated namespace) and ROUNDTRIP_REFLECT
// (its reflection header, quoted) before including this, after the library's own header.
#pragma once

#include <gtest/gtest.h>

#include "zembra/remoting/library.hpp"
#include "zembra/remoting/message.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace roundtrip {

using namespace zembra::remoting;

// Sample k of a value: 0 leaves the default (zero, empty, nil), 1 and 2 are the opposite edges.
// `index` varies samples between the fields of one structure.
inline void fillValue(std::int32_t& v, int k, int) { v = k == 1 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min(); }
// The scalar overloads test only for sample 1 and take anything else as sample 2: sample 0 never
// gets here, since fillStruct returns before it visits a field.
inline void fillValue(std::int64_t& v, int k, int) { v = k == 1 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min(); }
// The second edge is the negative number closest to zero, a subnormal: a codec that flushes it to
// zero changes the value and fails the comparison.
inline void fillValue(double& v, int k, int) { v = k == 1 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::denorm_min(); }
inline void fillValue(bool& v, int k, int) { v = k == 1; }
inline void fillValue(Currency& v, int k, int) { v = k == 1 ? Currency::fromRaw(std::numeric_limits<std::int64_t>::max()) : Currency::parse("-12345.6789"); }
inline void fillValue(Decimal& v, int k, int) { v = k == 1 ? Decimal(false, Decimal::kMaxMagnitude, 0) : Decimal::parse("-0.0000000000000000000000000001"); }
inline void fillValue(DateTime& v, int k, int) { v = k == 1 ? DateTime::fromCivil(9999, 12, 31, 23, 59, 59, 999) : DateTime::fromCivil(1, 1, 1); }
// The explicit length 3 keeps the NUL inside "a\0b"; built from the bare literal, the string would
// end after the "a".
inline void fillValue(std::string& v, int k, int index) {
  v = k == 1 ? "该往来单位已经在单据中被使用，不能删除！🍎" + std::to_string(index) : std::string("a\0b", 3) + "Äpfel";
}
inline void fillValue(Guid& v, int k, int) {
  v = k == 1 ? Guid::parse("{50484D8D-E912-4147-9030-92DB277F858C}") : Guid(Guid::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}
// Round brackets matter in the second sample: 300 bytes of 0xA5, a length that does not fit in one
// byte. Braces would list two elements instead.
inline void fillValue(Binary& v, int k, int) {
  v = k == 1 ? Binary{0x00, 0xFF, 0x80, 0x7F} : Binary(300, 0xA5);
}
// The kind is picked by field position: index 0 gives kinds 1 and 2 for samples 1 and 2, index 1
// gives 3 and 4, index 5 gives 11 and, as 12 % 12, 0. The index counts fields of other types too,
// so the kinds a structure covers depend on where its variants stand.
inline void fillValue(Variant& v, int k, int index) {
  // every kind appears across the fields and samples
  switch ((index * 2 + k) % 12) {
    case 0: v = Variant(); break;
    case 1: v = Variant(Null{}); break;
    case 2: v = Variant(std::int32_t{-7}); break;
    case 3: v = Variant(std::numeric_limits<std::int64_t>::max()); break;
    case 4: v = Variant(-0.5); break;
    case 5: v = Variant(Currency::parse("-0.0001")); break;
    case 6: v = Variant(Decimal::parse("123456789012345678901234.5678")); break;
    case 7: v = Variant(true); break;
    case 8: v = Variant(DateTime::fromCivil(2026, 12, 14, 8, 30)); break;
    case 9: v = Variant(std::string("促销价")); break;
    case 10: v = Variant(Guid::parse("{B9A4B6DB-CA94-405A-9634-E670CBC3D4F3}")); break;
    default: v = Variant(Binary{1, 2, 3}); break;
  }
}
// Takes the values to run without gaps from 0: with a count of 4, sample 1 is 3, the last one, and
// sample 2 is 0.
template <Enumeration E>
void fillValue(E& v, int k, int) {
  v = k == 1 ? static_cast<E>(enumValueCount(E{}) - 1) : E{};
}
// Declared ahead of its body, which needs the reflection header included further down; the
// overloads below already call it for nested structures.
template <Structure T>
void fillStruct(T& v, int k);
// Sample 1 goes on down through nested structures and arrays, so a structure that contains itself,
// even through an optional, would recurse without end.
template <Structure T>
void fillValue(std::optional<T>& v, int k, int) {
  if (k == 1) {
    v.emplace();
    fillStruct(*v, 1);
  } else {
    v.emplace();  // present but empty: not the same as nil
  }
}
template <Structure T>
void fillValue(T& v, int k, int) {
  fillStruct(v, k);
}
// Sample 1 gives two elements, one of each edge, with indexes 0 and 1; sample 2 gives a present,
// empty array. Keep this below the other overloads: for an element such as an int32 the call finds
// only the overloads declared before it.
template <class E>
void fillValue(std::optional<std::vector<E>>& v, int k, int) {
  v.emplace();
  if (k == 1) {
    for (int sample : {1, 2}) {
      E e{};
      fillValue(e, sample, sample - 1);
      v->push_back(std::move(e));
    }
  }
}

template <class T>
Binary encode(const T& value) {
  BodyWriter w;
  w.put(value);
  return w.take();
}

template <class T>
T decode(const Binary& bytes) {
  BodyReader r(bytes);
  T value{};
  r.get(value);
  // Bytes left over are an error as well, so a reader that takes less than the writer put is
  // caught even when the values agree.
  r.expectEnd();
  return value;
}

// Through a whole frame as well, compressed, so that the body survives the envelope.
template <class T>
T throughFrame(const T& value) {
  Message m;
  m.library = "L";
  m.interfaceName = "I";
  m.messageName = "M";
  m.body = encode(value);
  MessageOptions compressAll;
  compressAll.compressThreshold = 0;
  return decode<T>(decodeMessage(encodeMessage(m, compressAll)).body);
}

// Compares with T's own ==, so a sample must equal itself: a NaN among the values would fail here
// however well it travelled.
template <class T>
void expectRoundTrip(const T& value) {
  EXPECT_TRUE(decode<T>(encode(value)) == value);
  EXPECT_TRUE(throughFrame(value) == value);
}

template <class T>
void expectTruncationFails(const T& value) {
  Binary bytes = encode(value);
  // A body of 10 bytes is cut to 0, 5 and 9 bytes; the last cut lacks a single byte.
  for (std::size_t cut : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    // For an empty body size() - 1 wraps round to the largest size_t; this test skips that cut and
    // the other two, which are 0.
    if (cut >= bytes.size()) continue;
    Binary part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(decode<T>(part), MessageFormatError) << "cut at " << cut;
  }
}

template <class T>
void runStruct() {
  expectRoundTrip(std::optional<T>());
  for (int k = 0; k < 3; ++k) {
    // Present from the start, so sample 0 tests a structure of default fields, apart from the nil
    // one above.
    std::optional<T> v(std::in_place);
    fillStruct(*v, k);
    expectRoundTrip(v);
    if (k == 1) expectTruncationFails(v);
  }
}

template <class A>
void runArray() {
  expectRoundTrip(std::optional<A>());
  expectRoundTrip(std::optional<A>(A{}));
  std::optional<A> v;
  fillValue(v, 1, 0);
  expectRoundTrip(v);
  expectTruncationFails(v);
}

// Each value is sent by its ordinal, then one past the last must be refused: with 3 values, 0 to 2
// pass and a body of the single byte 3 throws.
template <class E>
void runEnum() {
  for (std::size_t i = 0; i < enumValueCount(E{}); ++i) expectRoundTrip(static_cast<E>(i));
  Binary outOfRange{static_cast<std::uint8_t>(enumValueCount(E{}))};
  // With 256 values the cast above wraps to 0, a valid value, so there is no byte out of range to
  // try.
  if (enumValueCount(E{}) < 256) {
    EXPECT_THROW(decode<E>(outOfRange), MessageFormatError);
  }
}

}  // namespace roundtrip

#include ROUNDTRIP_REFLECT

namespace roundtrip {

template <Structure T>
void fillStruct(T& v, int k) {
  if (k == 0) return;
  int index = 0;
  // The index rises by one per visited field, whatever its type, which gives neighbouring strings
  // and variants different samples.
  ROUNDTRIP_NAMESPACE::reflect::visitFields(v, [&](auto& field) { fillValue(field, k, index++); });
}

// Sends an exception the way a server answers a failed call and raises it again from the decoded
// answer; sample 0 carries the message with default fields.
template <class E>
void runException() {
  for (int k = 0; k < 3; ++k) {
    E sent("该往来单位已经在单据中被使用，不能删除！");
    if (k > 0) {
      int index = 0;
      ROUNDTRIP_NAMESPACE::reflect::visitFields(sent, [&](auto& field) { fillValue(field, k, index++); });
    }
    Message request;
    request.library = "kvLibrary";
    request.interfaceName = "kvBaseInfoService";
    request.messageName = "DeletePartner";
    Message answer = decodeMessage(encodeMessage(exceptionMessage(request, sent.className(), sent.what(), &sent)));
    EXPECT_EQ(answer.messageName, "DeletePartnerResponse");
    try {
      raiseRemoteException(ROUNDTRIP_NAMESPACE::library(), answer);
    } catch (const E& got) {
      // The handler would also catch a class derived from E; typeid looks at the object's dynamic
      // type, so only E itself passes.
      EXPECT_EQ(typeid(got), typeid(E));
      EXPECT_EQ(got.className(), E::kClassName);
      EXPECT_STREQ(got.what(), sent.what());
      // The fields are compared in encoded form, which asks no == of the exception classes.
      BodyWriter a, b;
      sent.writeFields(a);
      got.writeFields(b);
      EXPECT_EQ(a.bytes(), b.bytes());
    } catch (const std::exception& other) {
      ADD_FAILURE() << "raised " << typeid(other).name() << ": " << other.what();
    }
  }
}

// Bundles the runners into one type, since function templates cannot be passed as a template
// argument. The roundtrip:: prefix is needed: without it each member would find its own name and
// call itself for ever.
struct Runners {
  template <class T>
  static void runStruct() { roundtrip::runStruct<T>(); }
  template <class T>
  static void runArray() { roundtrip::runArray<T>(); }
  template <class T>
  static void runEnum() { roundtrip::runEnum<T>(); }
  template <class T>
  static void runException() { roundtrip::runException<T>(); }
};

/// Runs every case of the generated table and checks that the table covers the whole registry.
inline void runWholeDefinition() {
  const LibraryInfo& library = ROUNDTRIP_NAMESPACE::library();
  std::size_t structs = 0, arrays = 0, enums = 0, exceptions = 0;
  for (const auto& c : ROUNDTRIP_NAMESPACE::reflect::typeCases<Runners>()) {
    // Adds the type's kind and name to a failure reported during this pass; the checks inside the
    // templates do not name the type.
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.name));
    c.run();
    // Each comparison adds 0 or 1. The totals are checked against the registry by number, not by
    // name, so a structure left out of the table shows as, say, 11 against 12.
    structs += c.kind == "struct";
    arrays += c.kind == "array";
    enums += c.kind == "enum";
    exceptions += c.kind == "exception";
  }
  EXPECT_EQ(structs, library.structs.size());
  EXPECT_EQ(arrays, library.arrays.size());
  EXPECT_EQ(enums, library.enums.size());
  EXPECT_EQ(exceptions, library.exceptions.size());
}

}  // namespace roundtrip
