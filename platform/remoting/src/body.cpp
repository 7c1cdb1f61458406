/*
 * Turns values into the little-endian bytes of a message body and back. The writer appends to one
 * growing buffer; the reader moves a position through the body, and take checks the bounds before
 * each advance. Plain values carry no type tag, so reads must follow the order and types of the
 * writes. Malformed input ends in a MessageFormatError that names the offset.
 */
#include "zembra/remoting/body.hpp"

#include <bit>
#include <cstring>

namespace zembra::remoting {

// Decodes each sequence to its code point, which lets it refuse overlong forms, surrogates and
// values above 0x10FFFF besides broken bytes. Empty text is valid.
bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // Counts the continuation bytes only, without the lead byte.
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte is part of end - p, so exactly n bytes left is still one too few.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // E2 82 AC goes from 0x02 through 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Indexed by n. C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused.
    static constexpr std::uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

// ---- writer -----------------------------------------------------------------------------------------------

namespace {
// Shifting makes the result independent of the host's byte order: 0x01020304 becomes 04 03 02 01.
template <class T>
void appendLittleEndian(Binary& bytes, T v) {
  std::uint8_t b[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  bytes.insert(bytes.end(), b, b + sizeof(T));
}
}  // namespace

void BodyWriter::putU32(std::uint32_t v) { appendLittleEndian(bytes_, v); }

void BodyWriter::putU64(std::uint64_t v) { appendLittleEndian(bytes_, v); }

void BodyWriter::put(double v) { putU64(std::bit_cast<std::uint64_t>(v)); }

// Always 14 bytes: scale, sign, then the magnitude, which Decimal keeps within 96 bits. -1.50 has
// scale 2 and magnitude 150, so it starts 02 01 96 and the rest is zero.
void BodyWriter::put(const Decimal& v) {
  putU8(static_cast<std::uint8_t>(v.scale()));
  putU8(v.negative() ? 1 : 0);
  Decimal::Magnitude m = v.magnitude();
  for (int i = 0; i < 12; ++i) putU8(static_cast<std::uint8_t>(m >> (8 * i)));
}

// The prefix counts bytes, not characters. Both checks come before the first byte is written, so a
// refused text leaves the buffer as it was.
void BodyWriter::put(std::string_view text) {
  if (!isValidUtf8(text)) throw MessageFormatError("text to send is not UTF-8");
  putCount(text.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void BodyWriter::put(const Guid& v) { bytes_.insert(bytes_.end(), v.bytes().begin(), v.bytes().end()); }

void BodyWriter::put(const Binary& v) {
  putCount(v.size());
  bytes_.insert(bytes_.end(), v.begin(), v.end());
}

// Empty and null consist of the tag alone. The tag is the index of the alternative, so reordering
// Value or Kind changes the wire form.
void BodyWriter::put(const Variant& v) {
  putU8(static_cast<std::uint8_t>(v.kind()));
  std::visit(
      [this](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (!std::is_same_v<X, std::monostate> && !std::is_same_v<X, Null>) put(x);
      },
      v.value());
}

void BodyWriter::putCount(std::size_t n) {
  // Without this check the cast below would cut the size to its low 32 bits.
  if (n > 0xFFFFFFFFu) throw MessageFormatError("a value of more than 4 GiB cannot be sent");
  putU32(static_cast<std::uint32_t>(n));
}

// ---- reader -----------------------------------------------------------------------------------------------

void BodyReader::fail(const std::string& what) const {
  throw MessageFormatError(what + " (at body offset " + std::to_string(pos_) + " of " + std::to_string(bytes_.size()) + ")");
}

// Compares n with what is left instead of adding it to pos_, so a huge length cannot wrap around.
// The result points into the body; callers copy what they keep.
const std::uint8_t* BodyReader::take(std::size_t n) {
  if (n > remaining())
    fail("truncated: " + std::to_string(n) + " bytes needed, " + std::to_string(remaining()) + " left");
  const std::uint8_t* p = bytes_.data() + pos_;
  pos_ += n;
  return p;
}

std::uint8_t BodyReader::getU8() { return *take(1); }

std::uint32_t BodyReader::getU32() {
  const std::uint8_t* p = take(4);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t BodyReader::getU64() {
  const std::uint8_t* p = take(8);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void BodyReader::get(double& v) { v = std::bit_cast<double>(getU64()); }

void BodyReader::get(bool& v) {
  std::uint8_t b = getU8();
  if (b > 1) fail("Boolean byte " + std::to_string(b) + " is neither 0 nor 1");
  v = b == 1;
}

void BodyReader::get(Decimal& v) {
  std::uint8_t scale = getU8();
  std::uint8_t negative = getU8();
  const std::uint8_t* p = take(12);
  // Tested here so that the caller gets a MessageFormatError and not the constructor's
  // std::invalid_argument.
  if (scale > Decimal::kMaxScale) fail("Decimal scale " + std::to_string(scale) + " above 28");
  if (negative > 1) fail("Decimal sign byte " + std::to_string(negative) + " is neither 0 nor 1");
  Decimal::Magnitude m = 0;
  for (int i = 11; i >= 0; --i) m = (m << 8) | p[i];
  v = Decimal(negative == 1, m, scale);
}

void BodyReader::get(DateTime& v) {
  // The signed cast brings back dates before 1899-12-30, whose count is negative.
  auto ms = static_cast<std::int64_t>(getU64());
  if (ms < DateTime::kMinMillis || ms > DateTime::kMaxMillis) fail("DateTime outside the years 1 to 9999");
  v = DateTime::fromMillis(ms);
}

void BodyReader::get(std::string& v) {
  std::uint32_t n = getU32();
  // Fails on a length beyond the body before any memory is allocated for the text.
  const std::uint8_t* p = take(n);
  std::string_view text(reinterpret_cast<const char*>(p), n);
  if (!isValidUtf8(text)) fail("text is not UTF-8");
  v.assign(text);
}

void BodyReader::get(Guid& v) {
  Guid::Bytes b;
  std::memcpy(b.data(), take(16), 16);
  v = Guid(b);
}

void BodyReader::get(Binary& v) {
  std::uint32_t n = getU32();
  const std::uint8_t* p = take(n);
  v.assign(p, p + n);
}

void BodyReader::get(Variant& v) {
  std::uint8_t tag = getU8();
  // Reads into a fresh T and assigns last, so a failed read leaves v unchanged.
  auto read = [&]<class T>(std::in_place_type_t<T>) {
    T x{};
    get(x);
    v = Variant(std::move(x));
  };
  switch (static_cast<Variant::Kind>(tag)) {
    case Variant::Kind::Empty: v = Variant(); break;
    case Variant::Kind::Null: v = Variant(Null{}); break;
    case Variant::Kind::Integer: read(std::in_place_type<std::int32_t>); break;
    case Variant::Kind::Int64: read(std::in_place_type<std::int64_t>); break;
    case Variant::Kind::Double: read(std::in_place_type<double>); break;
    case Variant::Kind::Currency: read(std::in_place_type<Currency>); break;
    case Variant::Kind::Decimal: read(std::in_place_type<Decimal>); break;
    case Variant::Kind::Boolean: read(std::in_place_type<bool>); break;
    case Variant::Kind::DateTime: read(std::in_place_type<DateTime>); break;
    case Variant::Kind::String: read(std::in_place_type<std::string>); break;
    case Variant::Kind::Guid: read(std::in_place_type<Guid>); break;
    case Variant::Kind::Binary: read(std::in_place_type<Binary>); break;
    default: fail("unknown Variant kind " + std::to_string(tag));
  }
}

bool BodyReader::getMarker() {
  std::uint8_t m = getU8();
  if (m > 1) fail("presence marker " + std::to_string(m) + " is neither 0 (nil) nor 1");
  return m == 1;
}

// Supposes that an element takes at least one byte. A count of 1000 with 20 bytes left fails
// before the caller sizes anything by it.
std::size_t BodyReader::getCount() {
  std::uint32_t n = getU32();
  if (n > remaining()) fail("array of " + std::to_string(n) + " elements in " + std::to_string(remaining()) + " bytes");
  return n;
}

// Call it after the last read: leftover bytes mean that the two ends disagree on the layout.
void BodyReader::expectEnd() const {
  if (remaining() != 0) fail(std::to_string(remaining()) + " bytes left after the last value");
}

}  // namespace zembra::remoting
