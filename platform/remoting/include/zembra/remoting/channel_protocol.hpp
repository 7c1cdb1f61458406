// Constants of the TCP channel's wire protocol (docs/protocol.md, section "Channel").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zembra::remoting::channel_protocol {

/// The client's greeting: magic "ZCHN", version, then three zero bytes.
inline constexpr std::uint8_t kMagic[4] = {'Z', 'C', 'H', 'N'};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kClientHelloSize = 8;
/// The server's answer: magic, version, three zero bytes, largest package (u32), largest body after
/// decompression (u32), the connection's client id (16 bytes).
inline constexpr std::size_t kServerHelloSize = 32;

/// What the server writes to a connection whose greeting is wrong, just before it closes it.
inline constexpr std::string_view kInvalidConnection = "ROSC:Invalid connection string";

/// The runtime's own operations travel as requests to this interface name, which no service library
/// can declare (a definition's names are identifiers).
inline constexpr std::string_view kRuntimeInterface = "$Runtime";
/// Fetches the session's queued events. Body: Integer, the most events wanted. Answer body: an array
/// of Binary, each one event message frame.
inline constexpr std::string_view kPollEvents = "PollEvents";

}  // namespace zembra::remoting::channel_protocol
