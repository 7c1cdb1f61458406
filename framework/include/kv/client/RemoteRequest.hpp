// A remote call by operation name with named parameters, as the remote data adapters of the screens
// make them: service, operation and parameter names are resolved (in any case) against the service
// definition, the values converted to the declared types and written in definition order.
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/values.hpp"

#include <functional>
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

// The service definition that by-name requests resolve against: the service library's definition
// text, indexed once. Until kvSystem hands in the one it keeps per client version (fetched from the
// server), the definition the program was built with serves.
class TkvServiceDefinition {
public:
    // Throws TkvRemoteCallError when the text is no service library definition.
    explicit TkvServiceDefinition(std::string xml);
    ~TkvServiceDefinition();
    TkvServiceDefinition(const TkvServiceDefinition&) = delete;
    TkvServiceDefinition& operator=(const TkvServiceDefinition&) = delete;
    static std::shared_ptr<const TkvServiceDefinition> BuiltIn();
    const std::string& Text() const;
    // The services a client can call (not the abstract ancestors).
    std::vector<std::string> ServiceNames() const;

private:
    friend class TkvRemoteOperation;
    struct Index;
    std::unique_ptr<Index> index_;
};

// Where by-name requests take the definition from; an empty source (or one that gives nothing)
// means the built-in definition.
using TkvDefinitionSource = std::function<std::shared_ptr<const TkvServiceDefinition>()>;
void SetServiceDefinitionSource(TkvDefinitionSource source);
std::shared_ptr<const TkvServiceDefinition> CurrentServiceDefinition();

// One operation resolved against the definition; made once and called many times.
class TkvRemoteOperation {
public:
    // Throws TkvRemoteCallError naming what is unknown. Without a definition, the current one.
    TkvRemoteOperation(std::string_view service, std::string_view operation,
                       std::shared_ptr<const TkvServiceDefinition> definition = nullptr);
    ~TkvRemoteOperation();
    TkvRemoteOperation(TkvRemoteOperation&&) noexcept;

    const std::string& ServiceName() const;
    const std::string& OperationName() const;
    // The signature hash the request carries (docs/protocol.md).
    std::uint32_t Signature() const;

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
