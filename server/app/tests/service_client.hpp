// A client of one service logged in to the demo account set over TCP: the administrator (user 0,
// password "admin") or a demo employee (password "123456"), with the proxy of the service.
#pragma once

#include "kvLibrary.hpp"

#include "zembra/remoting/tcp_client.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvtest {

template <class Proxy>
struct ServiceClient {
    explicit ServiceClient(std::uint16_t port, std::int64_t user = 0)
        : channel(zembra::remoting::ClientChannelSettings{.port = port}), login(channel), service(channel) {
        channel.connect();
        std::string error;
        if (!login.ClientLogin(std::to_string(user), user == 0 ? "admin" : "123456", "Demo", error))
            throw std::runtime_error("login: " + error);
    }
    zembra::remoting::TcpClientChannel channel;
    ::kvLibrary::TLoginService_Proxy login;
    Proxy service;
};

} // namespace kvtest
