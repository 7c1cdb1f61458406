// A remote call by operation name with named parameters, as the remote data adapters of the screens
// make them: service, operation and parameter names are resolved (in any case) against the service
// definition, the values converted to the declared types and written in definition order.
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/values.hpp"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::client {

namespace rm = zembra::remoting;

// A value of a parameter or of an answer: one value, or the elements of an array.
using TkvRemoteValue = std::variant<rm::Variant, std::vector<rm::Variant>>;

class TkvRemoteCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer: the result under "Result", Out and InOut parameters under their names as the definition
// writes them.
class TkvRemoteAnswer {
public:
    const TkvRemoteValue& operator[](std::string_view name) const;
    const rm::Variant& Value(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::map<std::string, TkvRemoteValue, std::less<>> values;
};

// One operation resolved against the definition; made once and called many times.
class TkvRemoteOperation {
public:
    // Throws TkvRemoteCallError naming what is unknown.
    TkvRemoteOperation(std::string_view service, std::string_view operation);
    ~TkvRemoteOperation();
    TkvRemoteOperation(TkvRemoteOperation&&) noexcept;

    const std::string& ServiceName() const;
    const std::string& OperationName() const;

    // Parameters missing from `params` go as their type's empty value; a name the operation lacks
    // or a value that does not convert is refused before anything is sent.
    TkvRemoteAnswer Call(rm::IClientChannel& channel, const std::map<std::string, TkvRemoteValue>& params) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Convenience: resolves (cached per name) and calls.
TkvRemoteAnswer CallRemote(rm::IClientChannel& channel, std::string_view service, std::string_view operation,
                           const std::map<std::string, TkvRemoteValue>& params = {});

} // namespace kv::client
