// The base of the generated proxies: writes a request, dispatches it through the channel and reads
// the answer, one call at a time per proxy.
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/library.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zembra::remoting {

/// A non-owning reference to a callable, so that the call path is compiled once rather than per operation.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)  // NOLINT: implicit on purpose, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...); }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

class ProxyBase {
 public:
  ProxyBase(const ProxyBase&) = delete;
  ProxyBase& operator=(const ProxyBase&) = delete;

  const std::string& proxyInterfaceName() const { return interfaceName_; }
  IClientChannel& proxyChannel() const { return channel_; }

 protected:
  ProxyBase(IClientChannel& channel, const LibraryInfo& library, std::string_view interfaceName)
      : channel_(channel), library_(library), interfaceName_(interfaceName) {}
  ~ProxyBase() = default;

  /// One call: `writeRequest(BodyWriter&)` writes the In and InOut values, `readResponse(BodyReader&)`
  /// reads Result, Out and InOut. Raises the remote exception, ChannelError or MessageFormatError.
  void remoteCall(std::string_view operation, std::uint32_t signature, FunctionRef<void(BodyWriter&)> writeRequest,
                  FunctionRef<void(BodyReader&)> readResponse);

 private:
  IClientChannel& channel_;
  const LibraryInfo& library_;
  std::string interfaceName_;
  std::mutex mutex_;
};

}  // namespace zembra::remoting
