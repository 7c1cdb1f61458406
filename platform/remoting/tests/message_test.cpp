/*
 * Tests the message format at two levels: whole frames through encodeMessage and decodeMessage,
 * and single values through BodyWriter and BodyReader. Each level has round trips of good data and
 * a table of malformed bytes that must end in MessageFormatError. The helpers build frames byte by
 * byte, without the encoder, so the decoder can be given input the encoder does not produce. The
 * last test mutates encoded frames at random.
 */
#include "zembra/remoting/message.hpp"

#include <gtest/gtest.h>

#include <zstd.h>

#include <functional>
#include <random>

using namespace zembra::remoting;

namespace {

Message sampleMessage(Binary body = {1, 2, 3}) {
  Message m;
  m.kind = MessageKind::Request;
  m.sessionId = Guid::parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  m.requestId = 0x0102030405060708ull;
  m.signature = 0xCAFEBABE;
  m.library = "kvLibrary";
  m.interfaceName = "kvService";
  m.messageName = "GetMenuData";
  m.body = std::move(body);
  return m;
}

void expectSame(const Message& a, const Message& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.sessionId, b.sessionId);
  EXPECT_EQ(a.requestId, b.requestId);
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.library, b.library);
  EXPECT_EQ(a.interfaceName, b.interfaceName);
  EXPECT_EQ(a.messageName, b.messageName);
  EXPECT_EQ(a.body, b.body);
}

// A compressed body as the encoder writes it: one zstd frame with its size and a checksum.
Binary compressed(const Binary& data) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // The checksum is the last four bytes of the zstd frame and lets the decompressor notice damage
  // that still decodes.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  Binary out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size()));
  ZSTD_freeCCtx(cctx);
  return out;
}

// A frame built by hand: the fixed part, three names, then `rest` (size field and body).
Binary frame(std::uint16_t flags, const Binary& rest, std::uint8_t kind = 1, std::uint8_t version = 1,
             const std::string& name = "kvService") {
  Binary f = {0, 0, 0, 0, 'Z', 'M', 'S', 'G', version, kind, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8)};
  // Session id, request id and signature take 16, 8 and 4 bytes; with the 12 before them the names
  // start at offset 40.
  f.resize(f.size() + 16 + 8 + 4, 0x11);
  for (const std::string& n : {std::string("kvLibrary"), name, std::string("GetMenuData")}) {
    f.push_back(static_cast<std::uint8_t>(n.size()));
    f.insert(f.end(), n.begin(), n.end());
  }
  f.insert(f.end(), rest.begin(), rest.end());
  // The length field does not count its own four bytes and is known only now, so it is written
  // over the zeros placed first, lowest byte first.
  std::uint32_t length = static_cast<std::uint32_t>(f.size() - 4);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return f;
}

Binary le32(std::uint32_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}; }

Binary concat(Binary a, const Binary& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The wire carries no field names, so writeFields and readFields must list the fields in the same
// order.
struct Pair {
  std::int32_t a = 0;
  std::string b;
  void writeFields(BodyWriter& w) const { w.putAll(a, b); }
  void readFields(BodyReader& r) { r.getAll(a, b); }
  bool operator==(const Pair&) const = default;
};

}  // namespace

TEST(MessageFrame, RoundTripsEveryHeaderFieldAndCompressesLargeBodies) {
  Message plain = sampleMessage();
  Binary f = encodeMessage(plain);
  // An uncompressed body has no size field: three length bytes, names of 9, 9 and 11 bytes, and
  // the body's 3 bytes follow the fixed part, 35 in all.
  EXPECT_EQ(f.size(), kFixedFrameSize + 3 + 9 + 9 + 11 + 3);
  EXPECT_EQ(frameSize(f), f.size());
  expectSame(decodeMessage(f), plain);

  Message empty = sampleMessage({});
  empty.kind = MessageKind::Response;
  empty.flags = message_flags::kNoResult;
  empty.messageName = "SaveMenuDataResponse";
  expectSame(decodeMessage(encodeMessage(empty)), empty);

  Binary text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<std::uint8_t>("商品名称"[i % 12]));
  Message big = sampleMessage(text);
  Binary packed = encodeMessage(big);
  EXPECT_LT(packed.size(), text.size() / 4);
  EXPECT_EQ(packed[10] & message_flags::kCompressed, message_flags::kCompressed);
  // expectSame compares the flags too, so the decoded message must no longer carry kCompressed
  // once its body is unpacked.
  expectSame(decodeMessage(packed), big);

  // random bytes do not shrink: they travel as they are
  std::mt19937 rng(7);
  Binary noise(10000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  Binary raw = encodeMessage(sampleMessage(noise));
  EXPECT_EQ(raw[10] & message_flags::kCompressed, 0);
  expectSame(decodeMessage(raw), sampleMessage(noise));

  MessageOptions off;
  off.compress = false;
  EXPECT_EQ(encodeMessage(big, off).size(), kFixedFrameSize + 3 + 9 + 9 + 11 + text.size());
}

TEST(MessageFrame, WriterRefusesWhatTheWireCannotCarry) {
  Message m = sampleMessage();
  // A name's length travels in one byte, so 255 is the longest name and 256 must be refused rather
  // than cut.
  m.messageName = std::string(256, 'x');
  EXPECT_THROW(encodeMessage(m), MessageFormatError);
  m = sampleMessage();
  m.interfaceName = "\xC0\x80";
  EXPECT_THROW(encodeMessage(m), MessageFormatError);
  m = sampleMessage();
  m.flags = 0x0100;
  EXPECT_THROW(encodeMessage(m), MessageFormatError);
  BodyWriter w;
  EXPECT_THROW(w.put(std::string("\xFF\xFE")), MessageFormatError);
}

TEST(MessageFrame, MalformedFramesFailWithAFormatError) {
  MessageLimits limits;
  limits.maxFrameSize = 4096;
  limits.maxBodySize = 1024;
  Binary body(100, 'a');
  Binary good = encodeMessage(sampleMessage(body));
  struct Case {
    const char* name;
    Binary bytes;
    const char* says;
  };
  // Overwrites only the length field. Passing good.size() claims four bytes too many, because the
  // true value is the size minus four.
  auto withLength = [&](std::uint32_t length) {
    Binary b = good;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return b;
  };
  auto patched = [&](std::size_t at, std::uint8_t value) {
    Binary b = good;
    b[at] = value;
    return b;
  };
  Binary deflated = compressed(Binary(2000, 'z'));
  Binary fits = compressed(Binary(1000, 'z'));
  Binary corrupt = fits;
  // The last four bytes are the checksum, so this hits the compressed data just before it; xor
  // with a non-zero value is sure to change the byte.
  corrupt[corrupt.size() - 6] ^= 0x55;
  // The text in says must occur in the error message, which shows that a frame failed at its own
  // check and not at an earlier one.
  const Case cases[] = {
      {"empty", {}, "truncated frame"},
      {"three bytes", {1, 0, 0}, "truncated frame"},
      {"length below the smallest message", withLength(10), "below the smallest"},
      {"length over the limit", withLength(5000), "exceeds the limit"},
      {"length claims more than given", withLength(static_cast<std::uint32_t>(good.size())), "frame length says"},
      {"bytes after the frame", concat(good, {0}), "frame length says"},
      {"bad magic", patched(4, 'X'), "bad magic"},
      {"unknown version", patched(8, 2), "unsupported message version"},
      {"kind 0", patched(9, 0), "unknown message kind"},
      {"kind 5", patched(9, 5), "unknown message kind"},
      {"unknown flag", patched(11, 0x80), "unknown message flags"},
      {"name longer than the frame", frame(0, {}, 1, 1, std::string(200, 'n')).size() > 0 ? [] {
         // Without a body the frame has 72 bytes, and 21 follow the interface name's length byte
         // at offset 50, so a claim of 250 runs past the end.
         Binary b = frame(0, {});
         b[kFixedFrameSize + 10] = 250;  // the interface name's length
         return b;
       }() : Binary{}, "truncated"},
      {"name not UTF-8", frame(0, {}, 1, 1, "\xED\xA0\x80"), "not UTF-8"},
      {"body over the limit", frame(0, Binary(1025, 'b')), "exceeds the limit"},
      {"compressed size over the limit", frame(message_flags::kCompressed, concat(le32(2000), deflated)), "exceeds the limit"},
      {"compressed size impossible for its input", frame(message_flags::kCompressed, le32(1000)), "impossible size"},
      {"compressed size missing", frame(message_flags::kCompressed, {1, 2}), "truncated"},
      {"corrupt compressed body", frame(message_flags::kCompressed, concat(le32(1000), corrupt)), "corrupt"},
      {"bytes after the compressed body", frame(message_flags::kCompressed, concat(le32(1000), concat(fits, {0, 0, 0, 0}))), "corrupt"},
      {"declared size below the real one", frame(message_flags::kCompressed, concat(le32(999), compressed(Binary(1000, 'z')))), "corrupt"},
      {"declared size above the real one", frame(message_flags::kCompressed, concat(le32(1000), compressed(Binary(999, 'z')))), "corrupt"},
      {"no-result answer with a body", frame(message_flags::kNoResult, {1}, 2), "without result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeMessage(c.bytes, limits);
      ADD_FAILURE() << "accepted";
    } catch (const MessageFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // The counterpart to the two wrong declared sizes: the same hand-built frame with a matching
  // size is accepted, so those cases fail for the mismatch and not for the way frame() builds
  // them.
  EXPECT_EQ(decodeMessage(frame(message_flags::kCompressed, concat(le32(1000), compressed(Binary(1000, 'z')))), limits).body,
            Binary(1000, 'z'));
}

TEST(MessageBody, MalformedValuesFailWithAFormatError) {
  struct Case {
    const char* name;
    Binary bytes;
    std::function<void(BodyReader&)> read;
  };
  // The table's functions take only a BodyReader, so the tag argument passes T to the lambda,
  // which wraps reading one T into a function the table can hold.
  auto as = []<class T>(std::in_place_type_t<T>) {
    return std::function<void(BodyReader&)>([](BodyReader& r) {
      T v{};
      r.get(v);
      // get() stops after the value, so leftovers count as an error only through this call. In the
      // last case the marker, the integer 1 and an empty string use nine of the ten bytes.
      r.expectEnd();
    });
  };
  const auto text = as(std::in_place_type<std::string>);
  const auto array = as(std::in_place_type<std::optional<std::vector<std::string>>>);
  const auto structure = as(std::in_place_type<std::optional<Pair>>);
  const auto structures = as(std::in_place_type<std::optional<std::vector<Pair>>>);
  // Arrays are a marker byte, a four-byte count and the elements. In the cut element case the
  // count is 2, the first string is empty, and the second has only two bytes of its four-byte
  // length. The nil element case has count 1 and then marker 0, which a single structure may have
  // but an array element may not.
  const Case cases[] = {
      {"Integer cut short", {1, 2, 3}, as(std::in_place_type<std::int32_t>)},
      {"Int64 cut short", {1, 2, 3, 4, 5, 6, 7}, as(std::in_place_type<std::int64_t>)},
      {"Boolean 2", {2}, as(std::in_place_type<bool>)},
      {"string longer than the body", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, text},
      {"overlong UTF-8", {2, 0, 0, 0, 0xC0, 0x80}, text},
      {"UTF-16 surrogate in UTF-8", {3, 0, 0, 0, 0xED, 0xA0, 0x80}, text},
      {"UTF-8 above U+10FFFF", {4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, text},
      {"UTF-8 cut inside a character", {2, 0, 0, 0, 0xE5, 0x95}, text},
      {"Binary longer than the body", {10, 0, 0, 0, 1}, as(std::in_place_type<Binary>)},
      {"Guid cut short", Binary(15, 0), as(std::in_place_type<Guid>)},
      {"Decimal scale 29", concat({29, 0}, Binary(12, 0)), as(std::in_place_type<Decimal>)},
      {"Decimal sign 2", concat({0, 2}, Binary(12, 0)), as(std::in_place_type<Decimal>)},
      {"DateTime after 9999", {0, 0, 0, 0, 0, 0, 0, 0x7F}, as(std::in_place_type<DateTime>)},
      {"Variant kind 12", {12}, as(std::in_place_type<Variant>)},
      {"Variant string cut short", {9, 5, 0, 0, 0, 'a'}, as(std::in_place_type<Variant>)},
      {"array marker 2", {2}, array},
      {"array count beyond the bytes", {1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, array},
      {"array element cut short", {1, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0}, array},
      {"structure marker 7", {7}, structure},
      {"nil element in an array of structures", {1, 1, 0, 0, 0, 0}, structures},
      {"bytes left over", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, structure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyReader r(c.bytes);
    EXPECT_THROW(c.read(r), MessageFormatError);
  }
}

TEST(MessageBody, ValuesRoundTripInDefinitionOrderWithoutNames) {
  BodyWriter w;
  std::optional<std::vector<Pair>> pairs(std::in_place, std::vector<Pair>{{1, "一"}, {-2, ""}});
  std::optional<Pair> nilPair;
  std::optional<std::vector<std::string>> emptyArray(std::in_place);
  w.putAll(std::int32_t{-1}, Variant(Null{}), Variant(), pairs, nilPair, emptyArray, std::string("中文"));
  // -1 as four bytes, Null tag, Empty tag, marker + count + 2 x (marker, int, string), nil marker, marker + count 0, text
  EXPECT_EQ(w.bytes().size(), 4u + 1 + 1 + (1 + 4 + (1 + 4 + 4 + 3) + (1 + 4 + 4)) + 1 + (1 + 4) + (4 + 6));
  BodyReader r(w.bytes());
  std::int32_t i = 0;
  Variant null, empty;
  std::optional<std::vector<Pair>> pairs2;
  // Starts with a value so that the check below proves a nil marker clears it; empty2 starts
  // without one, so an empty array must come back as present and not as nil.
  std::optional<Pair> nil2 = Pair{};
  std::optional<std::vector<std::string>> empty2;
  std::string text;
  r.getAll(i, null, empty, pairs2, nil2, empty2, text);
  r.expectEnd();
  EXPECT_EQ(i, -1);
  EXPECT_TRUE(null.isNull());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(pairs2, pairs);
  EXPECT_FALSE(nil2.has_value());
  ASSERT_TRUE(empty2.has_value());
  EXPECT_TRUE(empty2->empty());
  EXPECT_EQ(text, "中文");
}

TEST(MessageFrame, RandomBytesNeverEscapeAsAnythingButAFormatError) {
  std::mt19937 rng(20261214);
  MessageLimits limits;
  limits.maxFrameSize = 1 << 16;
  limits.maxBodySize = 1 << 16;
  Binary seed = encodeMessage(sampleMessage(Binary(64, 'q')));
  Binary packed = encodeMessage(sampleMessage(Binary(8000, 'q')));
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Binary b = round % 2 ? seed : packed;
    // One to eight writes, some of which may repeat the old value. The generator's fixed start
    // value makes a failing round come again on the next run.
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    // Every seventh round also cuts the frame, to anything from nothing up to one byte less than
    // its size.
    if (round % 7 == 0) b.resize(rng() % b.size());
    try {
      Message m = decodeMessage(b, limits);
      // Counted before the body is read, so a frame is accepted even if its body then fails to
      // read as Variants. An exception of another type leaves the loop and fails the test.
      ++accepted;
      BodyReader r(m.body);
      Variant v;
      while (r.remaining() > 0) r.get(v);
    } catch (const MessageFormatError&) {
    }
  }
  EXPECT_GT(accepted, 0);  // some mutations only touch the body or ids
}
