/*
 * Converts messages to and from frames and builds the answers to requests. A frame is a 4-byte
 * length that does not count itself, a fixed header, three names with one length byte each, the
 * unpacked size if the body is compressed, and the body. A receiver gets the total from
 * frameSize() once it has four bytes, then passes the complete frame to decodeMessage(), which
 * checks it field by field against the same limits.
 */
#include "zembra/remoting/message.hpp"

#include <zstd.h>

#include <cstring>

namespace zembra::remoting {

namespace {

// The largest expansion of a zstd frame: a run-length block of 128 KiB takes 4 bytes. A body that
// claims more than this from its compressed size is refused before anything is allocated.
constexpr std::uint64_t kMaxInflateRatio = 32768;

// The limit counts bytes, not characters, because the length must fit in one byte: 200 characters
// of two bytes each are 400 bytes and are refused.
void putName(BodyWriter& w, const std::string& name, const char* what) {
  if (name.size() > 255) throw MessageFormatError(std::string(what) + " longer than 255 bytes");
  if (!isValidUtf8(name)) throw MessageFormatError(std::string(what) + " is not UTF-8");
  w.putU8(static_cast<std::uint8_t>(name.size()));
  w.bytes().insert(w.bytes().end(), name.begin(), name.end());
}

std::string getName(BodyReader& r, const char* what) {
  std::size_t n = r.getU8();
  if (n > r.remaining()) r.fail(std::string("truncated ") + what);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(r.getU8());
  if (!isValidUtf8(s)) r.fail(std::string(what) + " is not UTF-8");
  return s;
}

// zstd frames with their content size and a checksum, so that a damaged body is refused.
Binary packBody(const Binary& body, int level) {
  // Frees the compression context when its thread ends.
  struct Context {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ~Context() { ZSTD_freeCCtx(cctx); }
  };
  thread_local Context context;  // reused: making one costs more than packing a small body
  if (!context.cctx) throw MessageFormatError("compression failed: out of memory");
  // Parameters stay set in a reused context, so each call starts from a full reset.
  ZSTD_CCtx_reset(context.cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(context.cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context.cctx, ZSTD_c_checksumFlag, 1);
  // The bound covers the worst case, incompressible input; the buffer is cut to the real size
  // afterwards.
  Binary out(ZSTD_compressBound(body.size()));
  const std::size_t size = ZSTD_compress2(context.cctx, out.data(), out.size(), body.data(), body.size());
  if (ZSTD_isError(size)) throw MessageFormatError(std::string("compression failed: ") + ZSTD_getErrorName(size));
  out.resize(size);
  return out;
}

Binary unpackBody(std::span<const std::uint8_t> packed, std::uint32_t size) {
  // One frame, ending exactly where the message ends, that declares the same size.
  const auto claimed = ZSTD_getFrameContentSize(packed.data(), packed.size());
  // zstd reports an unknown size or an error as values near the top of 64 bits, which never equal
  // a 32-bit size, so this comparison catches them too. The second one refuses bytes after the
  // frame.
  if (claimed != size || ZSTD_findFrameCompressedSize(packed.data(), packed.size()) != packed.size())
    throw MessageFormatError("compressed body is corrupt or its size differs from the declared " + std::to_string(size) + " bytes");
  Binary out(size);
  // Also verifies the checksum if the frame has one.
  const std::size_t got = ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
  if (ZSTD_isError(got) || got != size)
    throw MessageFormatError("compressed body is corrupt or its size differs from the declared " + std::to_string(size) + " bytes");
  return out;
}

}  // namespace

Binary encodeMessage(const Message& m, const MessageOptions& options) {
  // Callers may set only kNoResult; whether the body is compressed is decided below.
  if ((m.flags & ~message_flags::kNoResult) != 0) throw MessageFormatError("unknown message flags");
  std::uint16_t flags = m.flags;
  // Points at the body to send. The packed buffer is declared out here so that it outlives the
  // block that fills it.
  const Binary* body = &m.body;
  Binary packed;
  if (options.compress && m.body.size() > options.compressThreshold) {
    packed = packBody(m.body, options.compressionLevel);
    // A packed body that is not smaller is thrown away and the original is sent without the flag.
    if (packed.size() < m.body.size()) {
      body = &packed;
      flags |= message_flags::kCompressed;
    }
  }
  BodyWriter w;
  // Room for three names of at most 1 + 255 bytes each and the 4-byte unpacked size, so the buffer
  // does not grow while it is filled.
  w.bytes().reserve(kFixedFrameSize + 3 * 256 + 4 + body->size());
  w.putU32(0);  // length, patched below
  w.bytes().insert(w.bytes().end(), std::begin(kMessageMagic), std::end(kMessageMagic));
  w.putU8(kMessageVersion);
  w.putU8(static_cast<std::uint8_t>(m.kind));
  w.putU8(static_cast<std::uint8_t>(flags));
  w.putU8(static_cast<std::uint8_t>(flags >> 8));
  w.put(m.sessionId);
  w.putU64(m.requestId);
  w.putU32(m.signature);
  putName(w, m.library, "library name");
  putName(w, m.interfaceName, "interface name");
  putName(w, m.messageName, "message name");
  // Lets the receiver check the unpacked size against its limit before it allocates.
  if (flags & message_flags::kCompressed) {
    if (m.body.size() > 0xFFFFFFFFu) throw MessageFormatError("body of more than 4 GiB");
    w.putU32(static_cast<std::uint32_t>(m.body.size()));
  }
  w.bytes().insert(w.bytes().end(), body->begin(), body->end());
  Binary frame = w.take();
  // The length leaves out its own four bytes and goes lowest byte first: a frame of 300 bytes
  // stores 296, as 28 01 00 00 in hex.
  std::size_t length = frame.size() - 4;
  if (length > 0xFFFFFFFFu) throw MessageFormatError("frame of more than 4 GiB");
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
  return frame;
}

// Returns the size of the whole frame, length field included, or nullopt while fewer than four
// bytes are there. Throws on a size out of range, so a reader can refuse a frame before it
// receives the rest.
std::optional<std::size_t> frameSize(std::span<const std::uint8_t> prefix, const MessageLimits& limits) {
  if (prefix.size() < 4) return std::nullopt;
  // Computed in 64 bits, so that adding 4 to the largest length does not wrap around to a small
  // number.
  std::uint64_t length = std::uint64_t{prefix[0]} | std::uint64_t{prefix[1]} << 8 | std::uint64_t{prefix[2]} << 16 |
                         std::uint64_t{prefix[3]} << 24;
  std::uint64_t total = length + 4;
  // The 3 are the length bytes of three empty names.
  if (total < kFixedFrameSize + 3)
    throw MessageFormatError("frame length " + std::to_string(length) + " is below the smallest message");
  if (total > limits.maxFrameSize)
    throw MessageFormatError("frame of " + std::to_string(total) + " bytes exceeds the limit of " + std::to_string(limits.maxFrameSize));
  return static_cast<std::size_t>(total);
}

// Expects exactly one whole frame; missing or extra bytes are refused.
Message decodeMessage(std::span<const std::uint8_t> frame, const MessageLimits& limits) {
  auto total = frameSize(frame, limits);
  if (!total) throw MessageFormatError("truncated frame: " + std::to_string(frame.size()) + " bytes");
  if (*total != frame.size())
    throw MessageFormatError("frame length says " + std::to_string(*total) + " bytes, " + std::to_string(frame.size()) + " given");
  BodyReader r(frame.subspan(4));
  if (std::memcmp(frame.data() + 4, kMessageMagic, 4) != 0) r.fail("not a message (bad magic)");
  // Steps over the magic that was just compared.
  r.getU32();
  Message m;
  if (std::uint8_t version = r.getU8(); version != kMessageVersion) r.fail("unsupported message version " + std::to_string(version));
  std::uint8_t kind = r.getU8();
  if (kind < 1 || kind > 4) r.fail("unknown message kind " + std::to_string(kind));
  m.kind = static_cast<MessageKind>(kind);
  std::uint16_t flags = r.getU8();
  flags = static_cast<std::uint16_t>(flags | r.getU8() << 8);
  if ((flags & ~message_flags::kKnown) != 0) r.fail("unknown message flags");
  // The compressed flag is not passed on, since the body is stored unpacked and encodeMessage()
  // would refuse the flag.
  m.flags = flags & message_flags::kNoResult;
  r.get(m.sessionId);
  m.requestId = r.getU64();
  m.signature = r.getU32();
  m.library = getName(r, "library name");
  m.interfaceName = getName(r, "interface name");
  m.messageName = getName(r, "message name");
  if (flags & message_flags::kCompressed) {
    std::uint32_t size = r.getU32();
    // Everything after the size field is the packed body, so it is found by counting back from the
    // end of the frame.
    std::size_t packed = r.remaining();
    if (size > limits.maxBodySize)
      r.fail("body of " + std::to_string(size) + " bytes after decompression exceeds the limit of " + std::to_string(limits.maxBodySize));
    // Ten packed bytes, for example, may claim at most 10 * 32768 + 64 = 327744 bytes.
    if (size > packed * kMaxInflateRatio + 64) r.fail("compressed body claims an impossible size");
    m.body = unpackBody(frame.subspan(frame.size() - packed), size);
  } else {
    if (r.remaining() > limits.maxBodySize)
      r.fail("body of " + std::to_string(r.remaining()) + " bytes exceeds the limit of " + std::to_string(limits.maxBodySize));
    m.body.assign(frame.end() - static_cast<std::ptrdiff_t>(r.remaining()), frame.end());
  }
  if (m.noResult() && !m.body.empty()) throw MessageFormatError("a response without result carries a body");
  return m;
}

// Copies the session id, request id, signature and names, by which the caller matches the answer
// to its call. The body is left empty.
Message answerTo(const Message& request, MessageKind kind) {
  Message a;
  a.kind = kind;
  a.sessionId = request.sessionId;
  a.requestId = request.requestId;
  a.signature = request.signature;
  a.library = request.library;
  a.interfaceName = request.interfaceName;
  // The suffix takes 8 bytes: a name of 247 bytes grows to the allowed 255, a longer one stays as
  // it is because putName() would refuse the result.
  a.messageName = request.messageName.size() <= 255 - 8 ? request.messageName + "Response" : request.messageName;
  return a;
}

// Replaces a class name or text that is not UTF-8, so that a faulty error text does not keep the
// error from being reported. writeFields() may throw; invokeOperation() then tries again without
// the fields.
Message exceptionMessage(const Message& request, const std::string& className, const std::string& text,
                         const RemoteException* withFields) {
  Message a = answerTo(request, MessageKind::Exception);
  BodyWriter w;
  w.put(isValidUtf8(className) ? className : std::string(error_class::kGeneric));
  w.put(isValidUtf8(text) ? text : std::string("(the error text is not UTF-8)"));
  BodyWriter fields;
  if (withFields) withFields->writeFields(fields);
  // Written even when empty, because readExceptionBody() expects all three parts.
  w.put(fields.bytes());
  a.body = w.take();
  return a;
}

ExceptionBody readExceptionBody(const Message& m) {
  BodyReader r(m.body);
  ExceptionBody e;
  r.getAll(e.className, e.text, e.fields);
  r.expectEnd();
  return e;
}

}  // namespace zembra::remoting
