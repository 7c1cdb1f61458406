/*
 * Converts GUIDs between 16 bytes and their text form. Bytes follow the order of the text, with no
 * swapping of the leading groups, so parsing the result of toString gives the same bytes back.
 */
#include "kv/shared/Guid.hpp"

#include <cstdio>

namespace kv {

namespace {
// Indexes of the bytes followed by a dash, which makes groups of 8-4-4-4-12 digits.
constexpr int kDashAfter[] = {3, 5, 7, 9};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<Guid> Guid::parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    // Once the length is 36, 32 digits and 4 dashes use it up exactly, so pos never runs past the
    // end.
    if (text.size() != 36) return std::nullopt;
    Guid g;
    std::size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        const int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        g.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
        for (int d : kDashAfter)
            if (d == i) {
                if (text[pos] != '-') return std::nullopt;
                ++pos;
            }
    }
    return g;
}

std::string Guid::toString() const {
    std::string out = "{";
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        out += hex;
        for (int d : kDashAfter)
            if (d == i) out += '-';
    }
    return out + "}";
}

// The optional is dereferenced unchecked, so the literal must stay well formed.
const Guid SysGUID = *Guid::parse("{7D3E5A12-4C1B-4F0E-9A6D-2B8C0E51F4A7}");

} // namespace kv
