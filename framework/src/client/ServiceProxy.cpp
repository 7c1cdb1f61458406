/*
 * Hands out one shared proxy per service name, made on first request and kept for later calls. A
 * hook may choose the channel for a service; otherwise the default channel is used. The map and
 * the hook are guarded by one mutex.
 */
#include "kv/client/ServiceProxy.hpp"

namespace kv::client {

void TkvServiceProxy::SetServiceHook(ServiceHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
    proxies_.clear();  // the next call makes each proxy on the channel the hook names
}

zembra::remoting::IClientChannel& TkvServiceProxy::ChannelFor(const std::string& service) {
    if (hook_)
        if (auto* c = hook_(service)) return *c;
    return channel_;
}

zembra::remoting::IService& TkvServiceProxy::Proxy(const std::string& service) {
    std::lock_guard lock(mutex_);
    auto it = proxies_.find(service);
    if (it != proxies_.end()) return *it->second;
    const auto* info = ::kvLibrary::library().findService(service);
    if (!info || !info->createProxy) throw std::logic_error("the service library has no service " + service);
    // The hook runs inside ChannelFor with the mutex held, so a slow hook holds up other callers.
    auto proxy = info->createProxy(ChannelFor(service));
    auto& ref = *proxy;
    proxies_.emplace(service, std::move(proxy));
    // Refers to the proxy object itself, so it outlives map growth but not the clearing in
    // SetServiceHook.
    return ref;
}

} // namespace kv::client
