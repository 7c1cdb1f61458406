// TdmLookup: the cached lookup tables of the client (bill types, departments, employees, partners,
// storehouses, ... the price and discount lists), loaded all in one GetLookups call, reloaded one by
// name or by master-data type, and indexed by id for the name columns of every grid.
#pragma once

#include "DataModule.hpp"

#include "kv/client/RemoteService.hpp"

#include <functional>
#include <vector>

namespace kv::sysmodule {

struct TkvLookupTableRow {
    const char* component;
    const char* logicalName;
    int baseInfoType;  // the master-data type RefreshTable takes; -1 none
    int tag;           // 0: loaded by LoadAllLookups
};

// The tables in component order; LoadAllLookups asks for the tag-0 ones in this order.
inline constexpr TkvLookupTableRow kLookupTables[] = {
    {"cdsGoods", "GOODS", -1, 100},
    {"tbl_BILLTYPE", "BILLTYPE", -1, 0},
    {"tbl_CONSUMER", "CONSUMER", -1, 0},
    {"tbl_DEPARTMENT", "DEPARTMENT", 1, 0},
    {"tbl_EMPLOYEES", "EMPLOYEES", 2, 0},
    {"tbl_GOODSCLASS", "GOODSCLASS", 4, 0},
    {"tbl_PARTNER", "PARTNER", 8, 0},
    {"tbl_POS", "POS", 17, 0},
    {"tbl_SHOP", "SHOP", -1, 0},
    {"tbl_STOREHOUSE", "STOREHOUSE", 9, 0},
    {"tbl_VENDOR", "VENDOR", -1, 0},
    {"tbl_ACCOUNT", "ACCOUNT", 10, 0},
    {"tbl_PAYMENTTYPE", "PAYMENTTYPE", 11, 0},
    {"tbl_STOREHOUSECLASS", "STOREHOUSECLASS", 6, 0},
    {"tbl_PARTNERCLASS", "PARTNERCLASS", 5, 0},
    {"tbl_VIPCardClass", "VIPCardClass", 12, 0},
    {"tbl_BaseInfoExpProperties", "BASEINFOEXPPROPERTIES", -1, 0},
    {"tbl_MaterialFlowCompany", "MaterialFlowCompany", 18, 0},
    {"tbl_PriceNames", "PriceNames", -1, 0},
    {"tbl_DiscNames", "DiscNames", -1, 0},
};

// Which bill types the loaded modules hide: a feature that is not loaded hides its bill types.
struct TkvLoadedFeatures {
    bool Retail = false;
    bool Sequence = false;
    bool MaterialFlow = false;
};

struct TkvBillTypeSwitch {
    bool TkvLoadedFeatures::*loaded;
    const char* hidden;  // the filter's clause when the feature is not loaded
};

inline constexpr TkvBillTypeSwitch kBillTypeSwitches[] = {
    {&TkvLoadedFeatures::Retail, " and not (id_ in (1670, 1671))"},
    {&TkvLoadedFeatures::Sequence, " and (id_ <> 1673)"},
    {&TkvLoadedFeatures::MaterialFlow, " and not (id_ in (1674, 1675))"},
};

// The bill-type filter for these features.
QString BillTypeFilter(const TkvLoadedFeatures& features);

class TdmLookup : public TkvDataModule {
    Q_OBJECT
public:
    explicit TdmLookup(QObject* parent = nullptr);

    kv::client::TkvRemoteDataAdapter* DataAdapter;
    // What is loaded; by default the module manager's answer.
    std::function<TkvLoadedFeatures()> Features;

    kv::client::TkvDataTable* GetTableByLogicalName(const QString& name) const;
    kv::client::TkvDataTable* GetTableByName(const QString& name) const;
    kv::client::TkvDatasetModel* GetDataSourceByName(const QString& name) const;
    const std::vector<kv::client::TkvDataTable*>& Tables() const { return tables_; }

    // All tag-0 tables in one GetLookups call, in table order; the bill-type filter, the price and
    // discount lists sorted by Id_. A failed call leaves every table as it was and raises.
    void LoadAllLookups();
    // Reloads the table of that LogicalName (any case); nothing when there is none.
    void ReloadLookupByLogicalName(const QString& name);
    // The table of a master-data type: merged by id with the rows changed since `lastUpdate` when
    // that is set, else fetched whole. Types without a table do nothing.
    void RefreshTable(int baseInfoType, const zembra::remoting::DateTime& lastUpdate);
    zembra::remoting::Binary GetPartnerIncremental(const zembra::remoting::DateTime& lastUpdate);
    // The name of the bill type with that code (exact), among the visible ones; empty when none.
    QString GetBillTypeName(const QString& code);

    // A change event of the server for that LogicalName: the table reloads once the event loop
    // turns, however many events came for it meanwhile. Returns whether such a table exists.
    bool ScheduleReload(const QString& logicalName);

signals:
    // A reload after an event failed; its text.
    void ReloadFailed(const QString& message);

private:
    void SortIfList(kv::client::TkvDataTable& table);
    void RunScheduledReloads();
    std::vector<kv::client::TkvDataTable*> tables_;
    std::vector<int> types_;
    QStringList scheduled_;
};

} // namespace kv::sysmodule
