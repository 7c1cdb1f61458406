// What only the account set's administrator (user 0) may do, and the one refusal every service
// gives everyone else.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace kv::app {

inline constexpr const char* kAdministratorOnly = "只有系统管理员可以执行此操作！";
inline constexpr const char* kSqlAdministratorOnly = "只有系统管理员可以直接执行 SQL 语句！";

// Refuses every user but the administrator with kAdministratorOnly (or the refusal given).
inline void RequireAdministrator(std::int64_t userId, const char* refusal = kAdministratorOnly) {
    if (userId != 0) throw std::runtime_error(refusal);
}

} // namespace kv::app
