// The greetings and the connection-level error of the TCP channel, shared by its two ends.
#pragma once

#include "zembra/remoting/channel_protocol.hpp"
#include "zembra/remoting/message.hpp"

#include <array>
#include <cstring>
#include <optional>

namespace zembra::remoting::channel_wire {

using ClientHello = std::array<std::uint8_t, channel_protocol::kClientHelloSize>;
using ServerHello = std::array<std::uint8_t, channel_protocol::kServerHelloSize>;

/// The name of the exception message (request id 0) that reports a fault of the connection itself,
/// sent just before the server closes it.
inline constexpr const char* kConnectionError = "ConnectionError";

/// Chunk in which a frame's bytes are read, so that memory grows only with the bytes that arrive.
inline constexpr std::size_t kReadChunk = 1 << 20;

inline ClientHello clientHello() {
  ClientHello h{};
  std::memcpy(h.data(), channel_protocol::kMagic, 4);
  h[4] = channel_protocol::kVersion;
  return h;
}

inline bool isValidClientHello(const ClientHello& h) {
  return std::memcmp(h.data(), channel_protocol::kMagic, 4) == 0 && h[4] == channel_protocol::kVersion && h[5] == 0 &&
         h[6] == 0 && h[7] == 0;
}

inline void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t getU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline ServerHello serverHello(const MessageLimits& limits, const Guid& clientId) {
  ServerHello h{};
  std::memcpy(h.data(), channel_protocol::kMagic, 4);
  h[4] = channel_protocol::kVersion;
  putU32(h.data() + 8, limits.maxFrameSize);
  putU32(h.data() + 12, limits.maxBodySize);
  std::memcpy(h.data() + 16, clientId.bytes().data(), 16);
  return h;
}

struct ServerHelloInfo {
  MessageLimits limits;
  Guid clientId;
};

inline std::optional<ServerHelloInfo> parseServerHello(const ServerHello& h) {
  if (std::memcmp(h.data(), channel_protocol::kMagic, 4) != 0 || h[4] != channel_protocol::kVersion) return std::nullopt;
  ServerHelloInfo info;
  info.limits.maxFrameSize = getU32(h.data() + 8);
  info.limits.maxBodySize = getU32(h.data() + 12);
  Guid::Bytes b;
  std::memcpy(b.data(), h.data() + 16, 16);
  info.clientId = Guid(b);
  return info;
}

inline Message connectionError(const std::string& text) {
  Message origin;
  origin.interfaceName = channel_protocol::kRuntimeInterface;
  Message m = exceptionMessage(origin, error_class::kMessageFormat, text);
  m.messageName = kConnectionError;
  return m;
}

}  // namespace zembra::remoting::channel_wire
