#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// A 16-byte id (a session id, the sender of system messages), its bytes in the order of its text
// form "{00112233-4455-6677-8899-AABBCCDDEEFF}" (braces, upper-case hexadecimal) as the remoting
// layer keeps them, so that copying the 16 bytes keeps the text.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    static Guid fromBytes(const std::uint8_t* data) {
        Guid g;
        for (int i = 0; i < 16; ++i) g.bytes[i] = data[i];
        return g;
    }
    // Accepts the text with or without braces, in any case; nullopt when it is not a GUID.
    static std::optional<Guid> parse(std::string_view text);
    std::string toString() const;
    bool isNull() const {
        for (auto b : bytes)
            if (b) return false;
        return true;
    }
    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;
};

// The sender id of messages that the server itself sends to the users.
extern const Guid SysGUID;

} // namespace kv
