// The base of the generated proxies: writes a request, dispatches it through the channel and reads
// the answer, one call at a time per proxy.
#pragma once

#include "zembra/remoting/channel.hpp"
#include "zembra/remoting/library.hpp"

#include <mutex>
#include <string>
#include <string_view>

namespace zembra::remoting {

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
  template <class Write, class Read>
  void remoteCall(std::string_view operation, std::uint32_t signature, Write&& writeRequest, Read&& readResponse) {
    BodyWriter w;
    writeRequest(w);
    std::lock_guard lock(mutex_);
    Message answer = roundTrip(operation, signature, w.take());
    BodyReader r(answer.body);
    readResponse(r);
    r.expectEnd();
  }

 private:
  Message roundTrip(std::string_view operation, std::uint32_t signature, Binary body);

  IClientChannel& channel_;
  const LibraryInfo& library_;
  std::string interfaceName_;
  std::mutex mutex_;
};

}  // namespace zembra::remoting
