// TdmServices: the registry of the remote services. Every remote call of every module goes through
// the one component of that service name held here, on the host's channel; by-name requests resolve
// against the service definition kept per client version in the client's data folder
// (rodl/kvLibrary.<version>.rodl), fetched once with kvService.GetServerRODL over that channel.
#pragma once

#include "DataModule.hpp"

#include "kv/client/RemoteService.hpp"

#include <filesystem>
#include <memory>

namespace kv::sysmodule {

struct TkvServiceRow {
    const char* component;
    const char* service;
};

// The sixteen remote services, in component order.
inline constexpr TkvServiceRow kServices[] = {
    {"RORemoteService", "kvService"},        {"BillService", "kvBillService"},
    {"BaseInfoService", "kvBaseInfoService"}, {"QueryService", "kvQueryService"},
    {"LoginService", "LoginService"},        {"LookupService", "kvLookupService"},
    {"FinanceService", "kvFinanceService"},  {"SystemService", "kvSystemService"},
    {"PromotionService", "kvPromotionService"}, {"RetailService", "kvRetailService"},
    {"GoodsService", "kvGoodsService"},      {"FrameworkService", "kvFrameworkService"},
    {"BusinessService", "kvBusinessService"}, {"AliService", "kvAliService"},
    {"BillServiceEx", "kvBillServiceEx"},    {"SMSService", "kvSMSService"},
};

class TdmServices : public TkvDataModule {
    Q_OBJECT
public:
    explicit TdmServices(QObject* parent = nullptr);

    // The remote service of that service name (any case); an unknown name raises an error naming it.
    kv::client::TkvRemoteService& GetServiceByName(const QString& name);
    // The same, or nullptr.
    kv::client::TkvRemoteService* FindServiceByName(const QString& name);
    const std::vector<kv::client::TkvRemoteService*>& Services() const { return services_; }

    // Every service on this channel.
    void SetChannel(zembra::remoting::IClientChannel* channel);
    // Every service on the framework's current channel.
    void SetChannelOfServices();
    // Turns the service's definition cache on and makes this registry its definition source.
    void AttachServiceDefinition(kv::client::TkvRemoteService& service);

    // Makes sure the definition is loaded: from the file of this client version, or fetched from the
    // server and kept in that file; a file that does not parse is fetched anew. A failed fetch raises
    // "取得RODL失败！<cause>" and the next request tries again.
    std::shared_ptr<const kv::client::TkvServiceDefinition> LoadServiceDefinition();
    std::shared_ptr<const kv::client::TkvServiceDefinition> Definition() const { return definition_; }
    // rodl/kvLibrary.<client version>.rodl in the client's data folder.
    static std::filesystem::path DefinitionFile();
    static QString ClientVersion();

    kv::client::TkvRemoteDataAdapter* DataAdapter;
    kv::client::TkvDataTable* cdsSysConfig;

private:
    std::vector<kv::client::TkvRemoteService*> services_;
    std::shared_ptr<const kv::client::TkvServiceDefinition> definition_;
};

} // namespace kv::sysmodule
