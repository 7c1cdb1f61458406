// What the query service's tests share: a client logged in over TCP with the query proxy, and a
// parameter of a query list.
#pragma once

#include "server_fixture.hpp"

#include <string>

namespace kvtest {

struct QueryClient : LoggedInChannel {
    explicit QueryClient(std::uint16_t port, std::int64_t user = 10101) : LoggedInChannel(port, user), query(channel) {}
    ::kvLibrary::TkvQueryService_Proxy query;
};

inline ::kvLibrary::kvQueryParam Param(std::string name, rm::Variant value, int condition = 0) {
    ::kvLibrary::kvQueryParam p;
    p.ParamName = std::move(name);
    p.Condition = condition;
    p.ParamValue = std::move(value);
    return p;
}

} // namespace kvtest
