// The web stock page: an HTTP server inside kvServer (cpp-httplib, a bounded pool of threads) on
// the port of the settings (`WebPort`, 0: off). A user picks an account set, logs in as one of its
// employees and reads the stock of a storehouse by goods class. The login state lives on the
// server (TWebSessionList); the account sets, their pools and the login checks are the data
// module's.
#pragma once

#include "kv/app/ServerDataModule.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kv::web {

struct WebServerOptions {
    std::string host = "0.0.0.0";
    int port = 8077;                   // 0: any free port (tests)
    std::size_t threads = 8;           // requests served at once; more wait in the queue
    std::chrono::milliseconds sessionTimeout{600000};  // idle
    std::chrono::milliseconds sessionLifetime{std::chrono::hours(12)};  // from the login (WebSessionHours)
    std::function<std::chrono::steady_clock::time_point()> now;  // the sessions' clock; empty: the steady clock
    std::size_t maxBodyBytes = 16 * 1024;
};

inline constexpr const char* kSessionCookie = "ZEMBRA_SESSION";

class TWebServer final : public kv::app::ServerCompanion {
public:
    // Binds and starts serving; throws std::runtime_error when the port cannot be bound.
    TWebServer(kv::app::TServerDataModule& module, WebServerOptions options);
    // Stops serving and waits for the requests being served.
    ~TWebServer() override;
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    int Port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Registers the web page with the data module: started with the service channel when the
// settings give it a port.
void RegisterWebServer();

} // namespace kv::web
