// The smaller data modules of kvSystem, each declared by its components: system tables, queries,
// promotions, master-data reports, preset prices and discounts, and the modules whose screens come
// later (rights, printing, bills, retail, text messages) with the adapters they are wired to.
#pragma once

#include "DataModule.hpp"

#include "kv/client/MoneyWords.hpp"
#include "kv/client/RemoteService.hpp"

#include <vector>

namespace kv::sysmodule {

class TdmServices;

// Fills one table with the dataset an operation of a remote service answers (a dialog's own fetch).
void FillByCall(kv::client::TkvRemoteService& service, const QString& method,
                std::map<std::string, kv::client::TkvRemoteValue> params, kv::client::TkvDataTable& table);

// A data table of a data module: component name and LogicalName.
struct TkvTableRow {
    const char* component;
    const char* logicalName;
};

// Adapters of a data module: component name and the service it is wired to.
struct TkvAdapterRow {
    const char* component;
    const char* service;
};

// A data module holding adapters and tables as its rows declare them.
class TkvDeclaredDataModule : public TkvDataModule {
    Q_OBJECT
public:
    TkvDeclaredDataModule(const QString& name, std::initializer_list<TkvAdapterRow> adapters,
                          std::initializer_list<TkvTableRow> tables, QObject* parent = nullptr);
    kv::client::TkvRemoteDataAdapter* Adapter(const QString& name) const { return Component<kv::client::TkvRemoteDataAdapter>(name); }
    kv::client::TkvDataTable* Table(const QString& name) const { return Component<kv::client::TkvDataTable>(name); }
    // Wires every adapter to its service of the registry.
    void WireAdapters(TdmServices& services);

private:
    std::vector<TkvAdapterRow> adapters_;
};

// TdmSystem: the system service's adapter, print styles and rights tables.
class TdmSystem : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmSystem(QObject* parent = nullptr);
    // The data table of that component name (any case), or nullptr.
    kv::client::TkvDataTable* GetTableByName(const QString& name) const { return Table(name); }
};

// TdmQuery: the query and class-tree adapters and the query report (amounts in words as they are).
class TdmQuery : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmQuery(QObject* parent = nullptr);
    kv::client::TkvReport* QueryReport;
};

// TdmBaseInfo: the master-data report (amounts rounded to two decimals before the words), its data
// table and source, the adapters and the field captions of master-data reports.
class TdmBaseInfo : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmBaseInfo(QObject* parent = nullptr);
    kv::client::TkvReport* Report;
};

// TdmPromotion: the promotion tables the sale bills and the promotion wizard use.
class TdmPromotion : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmPromotion(QObject* parent = nullptr);
    // The table or data source of that component name, or nullptr.
    QObject* GetDataTableByName(const QString& name) const;
};

// TdmBill: the adapter of a bill's print data (kvBillService.GetBillPrintData).
class TdmBill : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmBill(QObject* parent = nullptr);
};

// TdmPermit: the tables of the rights editor; the price and discount lists come through the goods
// service (DataAdapter1), the rest through the system service.
class TdmPermit : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmPermit(QObject* parent = nullptr);
};

// TdmSMS: the log of the text messages sent.
class TdmSMS : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmSMS(QObject* parent = nullptr);
};

// TdmGoods: the preset prices and discounts of a goods.
class TdmGoods : public TkvDeclaredDataModule {
    Q_OBJECT
public:
    explicit TdmGoods(QObject* parent = nullptr);
};

} // namespace kv::sysmodule
