// The typed services of the service library, each a generated proxy on the framework's channel
// (or on the channel that kvSystem's service hook names for it, once kvSystem is loaded). A call
// blocks until its answer and raises the server's error text.
#pragma once

#include "kvLibrary.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kv::client {

class TkvServiceProxy {
public:
    explicit TkvServiceProxy(zembra::remoting::IClientChannel& channel) : channel_(channel) {}

    ::kvLibrary::IkvService& GetKvService() { return Get<::kvLibrary::IkvService>("kvService"); }
    ::kvLibrary::ILoginService& GetLoginService() { return Get<::kvLibrary::ILoginService>("LoginService"); }
    ::kvLibrary::IkvSystemService& GetSystemService() { return Get<::kvLibrary::IkvSystemService>("kvSystemService"); }
    ::kvLibrary::IkvBaseInfoService& GetBaseInfoService() { return Get<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService"); }
    ::kvLibrary::IkvBillService& GetBillService() { return Get<::kvLibrary::IkvBillService>("kvBillService"); }
    ::kvLibrary::IkvBillServiceEx& GetBillServiceEx() { return Get<::kvLibrary::IkvBillServiceEx>("kvBillServiceEx"); }
    ::kvLibrary::IkvGoodsService& GetGoodsService() { return Get<::kvLibrary::IkvGoodsService>("kvGoodsService"); }
    ::kvLibrary::IkvQueryService& GetQueryService() { return Get<::kvLibrary::IkvQueryService>("kvQueryService"); }
    ::kvLibrary::IkvRetailService& GetRetailService() { return Get<::kvLibrary::IkvRetailService>("kvRetailService"); }
    ::kvLibrary::IkvLookupService& GetLookupService() { return Get<::kvLibrary::IkvLookupService>("kvLookupService"); }
    ::kvLibrary::IkvFinanceService& GetFinanceService() { return Get<::kvLibrary::IkvFinanceService>("kvFinanceService"); }
    ::kvLibrary::IkvPromotionService& GetPromotionService() { return Get<::kvLibrary::IkvPromotionService>("kvPromotionService"); }
    ::kvLibrary::IkvMessageService& GetMessageService() { return Get<::kvLibrary::IkvMessageService>("kvMessageService"); }
    ::kvLibrary::IkvSMSService& GetSMSService() { return Get<::kvLibrary::IkvSMSService>("kvSMSService"); }
    ::kvLibrary::IkvFrameworkService& GetFrameworkService() { return Get<::kvLibrary::IkvFrameworkService>("kvFrameworkService"); }

    // The channel a service's calls take: kvSystem's hook when set, else the framework's.
    using ServiceHook = std::function<zembra::remoting::IClientChannel*(const std::string& service)>;
    void SetServiceHook(ServiceHook hook);
    zembra::remoting::IClientChannel& ChannelFor(const std::string& service);

    // The proxy of any service by name, as its interface.
    template <class I>
    I& Get(const std::string& service) {
        auto* typed = dynamic_cast<I*>(&Proxy(service));
        if (!typed) throw std::logic_error("the proxy of " + service + " lacks the interface asked for");
        return *typed;
    }
    zembra::remoting::IService& Proxy(const std::string& service);

private:
    zembra::remoting::IClientChannel& channel_;
    ServiceHook hook_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<zembra::remoting::IService>> proxies_;
};

} // namespace kv::client
