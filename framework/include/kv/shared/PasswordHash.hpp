// Employee passwords: salted PBKDF2-HMAC-SHA256, stored as "pbkdf2$<iterations>$<salt hex>$<hash hex>".
#pragma once

#include <string>
#include <string_view>

namespace kv {

inline constexpr int kPasswordIterations = 100000;

// A new stored form of `password` with a fresh 16-byte salt.
std::string HashPassword(std::string_view password, int iterations = kPasswordIterations);
// Whether `stored` holds `password`. An empty, NULL or malformed stored value holds no password.
// The comparison takes the same time whatever bytes differ.
bool VerifyPassword(std::string_view stored, std::string_view password);
// A password of `length` characters drawn by the system's secure generator from letters and digits
// that cannot be mistaken for one another (no 0/O, 1/l/I).
std::string RandomPassword(std::size_t length = 12);

} // namespace kv
