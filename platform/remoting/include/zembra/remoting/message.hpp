// The binary message: one frame carrying a request, a response, an exception or an event.
// Every byte is described in docs/protocol.md.
#pragma once

#include "zembra/remoting/body.hpp"
#include "zembra/remoting/values.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zembra::remoting {

enum class MessageKind : std::uint8_t { Request = 1, Response = 2, Exception = 3, Event = 4 };

namespace message_flags {
inline constexpr std::uint16_t kCompressed = 0x0001;  ///< the body is a zstd frame (set by the encoder)
inline constexpr std::uint16_t kNoResult = 0x0002;    ///< the empty response of an operation that returns nothing
inline constexpr std::uint16_t kKnown = kCompressed | kNoResult;
}  // namespace message_flags

inline constexpr std::uint8_t kMessageMagic[4] = {'Z', 'M', 'S', 'G'};
inline constexpr std::uint8_t kMessageVersion = 1;
/// Size of the frame's fixed part: length, magic, version, kind, flags, session id, request id, signature.
inline constexpr std::size_t kFixedFrameSize = 4 + 4 + 1 + 1 + 2 + 16 + 8 + 4;

/// One message with its body uncompressed.
struct Message {
  MessageKind kind = MessageKind::Request;
  std::uint16_t flags = 0;      ///< kNoResult only; the encoder decides compression
  Guid sessionId;               ///< the client's session; nil before login
  std::uint64_t requestId = 0;  ///< chosen by the client's channel, echoed in the answer
  std::uint32_t signature = 0;  ///< the operation's signature hash, echoed in the answer
  std::string library;          ///< "kvLibrary"
  std::string interfaceName;    ///< the service (or event sink) name
  std::string messageName;      ///< the operation's name; in answers the name followed by "Response"
  Binary body;

  bool noResult() const { return (flags & message_flags::kNoResult) != 0; }
};

/// Limits a reader enforces before it allocates.
struct MessageLimits {
  std::uint32_t maxFrameSize = 1'048'576'000;     ///< largest frame accepted, length field included
  std::uint32_t maxBodySize = 256u * 1024 * 1024;  ///< largest body after decompression
};

/// How a writer encodes.
struct MessageOptions {
  bool compress = true;
  std::size_t compressThreshold = 4096;  ///< bodies larger than this are compressed (when that makes them smaller)
  int compressionLevel = 1;              ///< zstd level 1 (fastest) to 19
};

/// Encodes `m` as one frame (length prefix included). Throws MessageFormatError when a name is too long
/// or not UTF-8, or the frame would exceed 4 GiB.
Binary encodeMessage(const Message& m, const MessageOptions& options = {});

/// Decodes one whole frame. Throws MessageFormatError for anything that is not exactly one valid frame
/// within `limits`.
Message decodeMessage(std::span<const std::uint8_t> frame, const MessageLimits& limits = {});

/// For stream transports: the total size of the frame that starts with `prefix` (at least its 4 length
/// bytes), checked against `limits` before anything else is read; nullopt while fewer than 4 bytes are there.
std::optional<std::size_t> frameSize(std::span<const std::uint8_t> prefix, const MessageLimits& limits = {});

/// The answer header for `request`: same session, request id, signature, library and interface; the message
/// name followed by "Response".
Message answerTo(const Message& request, MessageKind kind);

/// The exception message answering `request`: class name, text and the exception's own fields.
Message exceptionMessage(const Message& request, const std::string& className, const std::string& text,
                         const RemoteException* withFields = nullptr);

/// The parts of an exception message's body.
struct ExceptionBody {
  std::string className;
  std::string text;
  Binary fields;
};
ExceptionBody readExceptionBody(const Message& m);

}  // namespace zembra::remoting
