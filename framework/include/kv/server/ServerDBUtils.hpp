#pragma once

#include "kv/server/ServerConfig.hpp"

#include <optional>
#include <string>

namespace kv::server::TkvServerDBUtils {

// Whether the Firebird client library is there and reports its version.
bool FirebirdInstalled();
// Waits at most `seconds` until the database engine of the configuration answers (the embedded
// engine answers at once; a database server is asked again every half second). False when it
// did not answer in time.
bool StartFBService(const TkvServerConfig& config, int seconds);
// The engine's version text ("LI-V3.0.11.33637 Firebird 3.0"); nullopt when it does not answer.
std::optional<std::string> FirebirdVersion(const TkvServerConfig& config);
// The client library's version ("3.0").
std::string FBClientVersion();

} // namespace kv::server::TkvServerDBUtils
