// The registry of a service library as the generator writes it: structures, arrays, enumerations,
// exceptions, event sinks and services with their operations, proxies and invokers, all found by name
// (and services also by interface UID). The server's dispatcher serves requests from it; the client
// side creates proxies and raises the library's exceptions from it.
#pragma once

#include "zembra/remoting/body.hpp"
#include "zembra/remoting/message.hpp"
#include "zembra/remoting/values.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zembra::remoting {

class IClientChannel;

/// The root of every service interface. A service implementation derives from the generated interface
/// I<service>; the invokers reach the implementation only through that interface.
class IService {
 public:
  virtual ~IService() = default;
};

/// Reads an operation's In and InOut values from the request body, calls the implementation and writes
/// the Result, Out and InOut values into the response body.
using InvokeFunction = void (*)(IService& service, BodyReader& request, BodyWriter& response);

struct OperationInfo {
  std::string_view name;
  std::uint32_t signature;  ///< FNV-1a of the operation's signature text (docs/protocol.md)
  bool returnsNothing;      ///< no Result, no Out, no InOut: the response is empty and flagged
  InvokeFunction invoke;
};

using ProxyFactory = std::unique_ptr<IService> (*)(IClientChannel& channel);

struct ServiceInfo {
  std::string_view name;
  Guid uid;
  Guid interfaceUid;
  std::string_view ancestor;                ///< empty when none
  bool isAbstract;                          ///< a data-framework service: only an ancestor, never served
  std::span<const OperationInfo> operations;  ///< inherited operations first, then the own ones, in interface order
  ProxyFactory createProxy;                 ///< null for abstract services

  const OperationInfo* findOperation(std::string_view operation) const;
};

/// Throws the library's exception class built from its text and fields.
using RaiseFunction = void (*)(const std::string& text, BodyReader& fields);

struct ExceptionInfo {
  std::string_view name;
  Guid uid;
  std::string_view ancestor;
  RaiseFunction raise;
};

struct StructInfo {
  std::string_view name;
  Guid uid;
  std::string_view ancestor;
};

struct ArrayInfo {
  std::string_view name;
  Guid uid;
  std::string_view element;
};

struct EnumInfo {
  std::string_view name;
  Guid uid;
  std::span<const std::string_view> values;  ///< ordinal = position
};

struct EventInfo {
  std::string_view name;
  std::uint32_t signature;
};

struct EventSinkInfo {
  std::string_view name;
  Guid uid;
  std::span<const EventInfo> events;
};

struct LibraryInfo {
  std::string_view name;
  Guid uid;
  std::string_view version;
  std::span<const StructInfo> structs;
  std::span<const ArrayInfo> arrays;
  std::span<const EnumInfo> enums;
  std::span<const ExceptionInfo> exceptions;
  std::span<const EventSinkInfo> eventSinks;
  std::span<const ServiceInfo> services;
  std::string_view definition;  ///< the definition document itself (UTF-8 XML)

  const ServiceInfo* findService(std::string_view serviceName) const;
  const ServiceInfo* findServiceByInterfaceUid(const Guid& interfaceUid) const;
  const StructInfo* findStruct(std::string_view structName) const;
  const ExceptionInfo* findException(std::string_view className) const;
};

/// The interface `I` of `service`, or the interface-not-supported error.
template <class I>
I& serviceCast(IService& service, std::string_view interfaceName) {
  if (auto* p = dynamic_cast<I*>(&service)) return *p;
  throw RemoteException(error_class::kInterfaceNotSupported,
                        "the service object does not support the interface " + std::string(interfaceName));
}

/// The kinds of argument an operation's definition declares checked (scope="storehouse" and the others,
/// server/contract/FORMAT.md): an id of a storehouse, a shop, a partner or a bill, and an account
/// (scope="account", by its id or its code): `Account` where the answer is one figure of it, which
/// cannot say withheld, `AccountRows` where the answer is datasets, which withhold its figures
/// themselves; `BillShop` a bill by its shop alone (scope="billshop"), `BillDetail` a bill's line,
/// checked as its bill (scope="billdetail").
enum class Scope : std::uint8_t { Storehouse, Shop, Partner, Bill, Account, AccountRows, BillShop, BillDetail };

/// A right an operation's definition declares (access="right: ...", server/contract/FORMAT.md): the
/// permit type `permit` of the screen whose action id is `action`; `screen` names it in a refusal.
struct AccessRight {
  std::int64_t action;
  int permit;
  std::string_view screen;
};

/// What every call passes by its operation's declarations: the generated invoker asks the service's gate
/// to check each declared argument before the implementation runs (a refusal is thrown and nothing
/// runs), and empties the declared cost fields of the answer when the caller may not see cost.
class ICallGate {
 public:
  virtual ~ICallGate() = default;
  /// Throws when the caller may not act for the storehouse, shop or partner `id` names, read the bill, or
  /// be answered of the account.
  virtual void checkScope(Scope scope, std::int64_t id) = 0;
  /// Throws when the caller may not be answered of the account `code` names (Account, AccountRows); a
  /// gate that keeps no check of an account by its code refuses.
  virtual void checkScope(Scope scope, std::string_view code) {
    (void)scope;
    throw RemoteException(error_class::kGeneric, "the call gate keeps no check of the account \"" + std::string(code) + "\"");
  }
  /// Whether the caller is sent cost figures.
  virtual bool mayViewCost() = 0;
  /// Throws unless the caller holds one of `rights`; no rights: unless the caller is the administrator.
  /// `refusal`, where the definition gives one, is the text of the refusal.
  virtual void checkAccess(std::span<const AccessRight> rights, std::string_view refusal) = 0;
};

/// The gate of `service`. A service that serves an operation with declarations and keeps no gate is
/// refused: a declaration is never skipped.
inline ICallGate& callGate(IService& service, std::string_view operation) {
  if (auto* gate = dynamic_cast<ICallGate*>(&service)) return *gate;
  throw RemoteException(error_class::kGeneric, std::string(operation) + ": the service keeps no call gate");
}

/// Serves one request with `service`: reads it, calls the operation, and answers with the response, or
/// with the exception the call raised (a library exception with its fields).
Message invokeOperation(const ServiceInfo& info, const OperationInfo& operation, IService& service, const Message& request);

/// Lends the implementation of a service for one call; may throw (that error is the answer then).
using ServiceSource = std::function<std::shared_ptr<IService>(const ServiceInfo&)>;

/// Serves one decoded request against `library`: finds the service and the operation by name, checks the
/// signature, borrows an implementation from `source` and invokes it. Never throws: every failure is an
/// exception message for the caller.
Message serveRequest(const LibraryInfo& library, const Message& request, const ServiceSource& source);

/// Raises the exception that an exception message carries: the library's own class when it knows the
/// class name, else a RemoteException.
[[noreturn]] void raiseRemoteException(const LibraryInfo& library, const Message& answer);

/// The 32-bit FNV-1a hash of `text`, used for operation signatures.
constexpr std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace zembra::remoting
