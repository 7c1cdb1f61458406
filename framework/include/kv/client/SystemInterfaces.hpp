// The client service interfaces that kvSystem gives every module. A module reaches them only through
// the framework's getters (Framework().GetLookupInterface() and the others), which ask the loaded
// modules' controllers by the interface's name; one nobody gives raises TkvInterfaceError naming it.
#pragma once

#include "kv/client/DataTable.hpp"
#include "kv/client/RemoteService.hpp"

#include "kvLibrary.hpp"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

class QAbstractItemModel;
class QStyledItemDelegate;
class QWidget;

namespace kv::client {

class TkvInterfaceError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TkvEditStyle;
class TkvDisplayStyle;
class TkvReport;
class TkvPrinter;

// --- lookup tables ---------------------------------------------------------------------------

class IkvLookup {
public:
    static constexpr const char* kInterfaceName = "IkvLookup";
    virtual ~IkvLookup() = default;
    virtual TkvDataStreamer& GetDataStreamer() = 0;
    virtual TkvRemoteDataAdapter& GetDataAdapter() = 0;
    // nullptr when there is none; names in any case.
    virtual TkvDataTable* GetTableByLogicalName(const QString& name) = 0;
    virtual TkvDataTable* GetTableByName(const QString& name) = 0;
    virtual TkvDatasetModel* GetDataSourceByName(const QString& name) = 0;
    // Reloads the table of a master-data type: merged since `lastUpdate` when that is set (above 0),
    // else whole; types without a table do nothing.
    virtual void RefreshTable(int baseInfoType, const zembra::remoting::DateTime& lastUpdate) = 0;
    virtual void LoadAllLookups() = 0;
    virtual void ReloadLookupByLogicalName(const QString& name) = 0;
    // The partners changed since then, as the server's dataset stream; the table is not touched.
    virtual zembra::remoting::Binary GetPartnerIncremental(const zembra::remoting::DateTime& lastUpdate) = 0;
    virtual QString GetBillTypeName(const QString& code) = 0;
};

// The lookup interface with a getter per table and data source.
class IkvBaseInfoLookupEx : public IkvLookup {
public:
    static constexpr const char* kInterfaceName = "IkvBaseInfoLookupEx";
#define KV_LOOKUP_GETTERS(Kind, Suffix)                                                            \
    TkvDataTable* Get##Kind##Table() { return GetTableByName(QStringLiteral("tbl_" Suffix)); }     \
    TkvDatasetModel* Get##Kind##Source() { return GetDataSourceByName(QStringLiteral("ds_" Suffix)); }
    KV_LOOKUP_GETTERS(StoreHouseClass, "STOREHOUSECLASS")
    KV_LOOKUP_GETTERS(PartnerClass, "PARTNERCLASS")
    KV_LOOKUP_GETTERS(BillType, "BILLTYPE")
    KV_LOOKUP_GETTERS(Department, "DEPARTMENT")
    KV_LOOKUP_GETTERS(Employees, "EMPLOYEES")
    KV_LOOKUP_GETTERS(Account, "ACCOUNT")
    KV_LOOKUP_GETTERS(Partner, "PARTNER")
    KV_LOOKUP_GETTERS(POS, "POS")
    KV_LOOKUP_GETTERS(Shop, "SHOP")
    KV_LOOKUP_GETTERS(Storehouse, "STOREHOUSE")
    KV_LOOKUP_GETTERS(PaymentType, "PAYMENTTYPE")
    KV_LOOKUP_GETTERS(VIPCardClass, "VIPCardClass")
    KV_LOOKUP_GETTERS(GoodsClass, "GOODSCLASS")
    KV_LOOKUP_GETTERS(MaterialFlowCompany, "MaterialFlowCompany")
#undef KV_LOOKUP_GETTERS
};

// --- the client system ---------------------------------------------------------------------------

class IkvClientSystem {
public:
    static constexpr const char* kInterfaceName = "IkvClientSystem";
    virtual ~IkvClientSystem() = default;
    // The remote service of that name (any case); an unknown name raises an error naming it.
    virtual TkvRemoteService& GetRemoteServiceByName(const QString& name) = 0;
    virtual zembra::remoting::IService& GetRemoteServiceIntf(const QString& name) = 0;
    // nullptr when there is none.
    virtual const TkvEditStyle* GetBillRepositoryItem(const QString& name) = 0;
    virtual const TkvDisplayStyle* GetEditStyleByName(const QString& name) = 0;
    virtual const QList<QIcon>& GetSmallImages() = 0;
    virtual const QList<QIcon>& GetBigImages() = 0;
    virtual void SetChannelOfServices() = 0;
    virtual std::int64_t GetId() = 0;
    virtual QString LoadDBConfig(std::int64_t shopId) = 0;
    virtual void SaveDBConfig(std::int64_t shopId, const QString& values) = 0;
    virtual void LoadServiceDefinition() = 0;
    virtual TkvRemoteDataAdapter& GetSystemDataAdapter() = 0;
    virtual TkvDataStreamer& GetSystemDataStreamer() = 0;
    virtual TkvDataTable* GetSystemTableByName(const QString& name) = 0;
    virtual zembra::remoting::DateTime GetServerTime() = 0;
    virtual void EmptyHook() = 0;
    virtual void MessageHookA() = 0;
    virtual void MessageHookB() = 0;
    virtual void AttachServiceDefinition(TkvRemoteService& service) = 0;
};

// The framework's own server calls.
class IkvFrameworkSupport {
public:
    static constexpr const char* kInterfaceName = "IkvFrameworkSupport";
    virtual ~IkvFrameworkSupport() = default;
    virtual std::int64_t GetId() = 0;
    virtual std::int64_t GetStepId(int step) = 0;
    virtual QString GetUserInfosAsXML(const QString& accountSet) = 0;
    virtual QStringList GetConnections() = 0;
    virtual zembra::remoting::DateTime GetServerTime() = 0;
    virtual QString GetMenuData(const QString& productCode, const QString& version) = 0;
    virtual void SaveMenuData(const QString& productCode, const QString& version, const QString& menuData) = 0;
    // The administrator's SQL operations of the system service; the server refuses everyone else.
    virtual zembra::remoting::Variant GetDataSet(const zembra::remoting::Variant& sql) = 0;
    virtual void ExecuteSQL(const QString& sql) = 0;
    virtual zembra::remoting::Binary GetPermit(std::int64_t userId, const QStringList& tableNames) = 0;
    virtual int ZeroResult() = 0;
    virtual std::optional<::kvLibrary::ServerVersionInfo> GetServerVersionInfo(const QString& accountSet) = 0;
};

class IkvClientLogin {
public:
    static constexpr const char* kInterfaceName = "IkvClientLogin";
    virtual ~IkvClientLogin() = default;
    virtual bool ClientLogin(const QString& userId, const QString& password, const QString& accountSet,
                             QString& errorMessage) = 0;
    virtual void Logout() = 0;
};

// --- master data, queries, promotions, goods ------------------------------------------------------

class IkvBaseInfo {
public:
    static constexpr const char* kInterfaceName = "IkvBaseInfo";
    virtual ~IkvBaseInfo() = default;
    virtual zembra::remoting::Binary GetAnyGoodsById(std::int64_t goodsId) = 0;
    virtual std::optional<::kvLibrary::GoodsBaseInfo> GetGoodsBaseInfo(std::int64_t goodsId) = 0;
    virtual std::optional<::kvLibrary::goodsStockInfo> GetGoodsStockInfo(std::int64_t goodsId, std::int64_t storehouseId,
                                                                       const zembra::remoting::DateTime& stockCheckDate,
                                                                       std::int64_t batchId) = 0;
    struct GoodsInfoListRequest {
        std::string GoodsIdList;
        std::int64_t PartnerId = 0, StoreHouseId = 0;
        zembra::remoting::DateTime BillDate, StockCheckDate;
        std::int64_t ShopId = 0;
        std::int32_t InOutFlag = 0;
        bool GetRecentPrice = false, GetTrackInfo = false, GetOtherPriceInfo = false, GetPromotionInfo = false,
             GetStockInfo = false, GetMultiUnitInfo = false;
        double Qty = 0;
        bool UseDefaultUnit = false;
    };
    virtual std::optional<::kvLibrary::GoodsArray> GetGoodsInfoList(const GoodsInfoListRequest& request) = 0;
    virtual void SaveBaseInfo(const QString& logicalName, const zembra::remoting::Binary& delta) = 0;
    virtual TkvReport& GetReport() = 0;
    virtual TkvDataTable& GetReportDataTable() = 0;
    virtual TkvDataTable& GetReportDataSet() = 0;
    virtual TkvDatasetModel& GetDataSource() = 0;
    virtual TkvRemoteDataAdapter& GetDataAdapter() = 0;
    virtual TkvDataStreamer& GetDataStreamer() = 0;
    virtual TkvRemoteDataAdapter& GetTreeDataAdapter() = 0;
    virtual TkvDataStreamer& GetTreeDataStreamer() = 0;
    virtual TkvDataTable& GetAliasesDataTable() = 0;
    // False when another user holds the lock; `lockedUser` then names that user.
    virtual bool LockBaseInfoEditing(int baseInfoType, std::int64_t objectId, QString& lockedUser) = 0;
    virtual void UnlockBaseInfoEditing() = 0;
};

class IkvClientQuery {
public:
    static constexpr const char* kInterfaceName = "IkvClientQuery";
    virtual ~IkvClientQuery() = default;
    virtual TkvRemoteDataAdapter& GetQueryDataAdapter() = 0;
    virtual TkvDataStreamer& GetQueryDataStreamer() = 0;
    virtual TkvRemoteDataAdapter& GetTreeDataAdapter() = 0;
    virtual TkvDataStreamer& GetTreeDataStreamer() = 0;
    virtual TkvReport& GetQueryReport() = 0;
};

class IkvPromotion {
public:
    static constexpr const char* kInterfaceName = "IkvPromotion";
    virtual ~IkvPromotion() = default;
    // The data table or data source of that component name, or nullptr.
    virtual QObject* GetDataTableByName(const QString& name) = 0;
};

class IkvGoodsUtils {
public:
    static constexpr const char* kInterfaceName = "IkvGoodsUtils";
    virtual ~IkvGoodsUtils() = default;
    // The preset price (discount rate) the clerk picks; negative when none was picked.
    virtual zembra::remoting::Currency GetPrePrices(std::int64_t goodsId) = 0;
    virtual zembra::remoting::Currency GetPreDiscs(std::int64_t goodsId) = 0;
    virtual TkvRemoteDataAdapter& GetDataAdapter() = 0;
};

// --- bills: reference dialogs, vouchers, printing, alarms ------------------------------------------

// What a bill takes over from an earlier order, bill or quotation: the reference bill's header row
// and the lines the clerk ticked (the field names of kvBillService.GetRefBill and GetRefBillDetail).
struct TkvRefBillTarget {
    zembra::data::Dataset Bill;   // one row
    zembra::data::Dataset Lines;  // the ticked lines
};

class IkvBillSupport {
public:
    static constexpr const char* kInterfaceName = "IkvBillSupport";
    virtual ~IkvBillSupport() = default;
    virtual TkvRemoteDataAdapter& GetDataAdapter() = 0;
    virtual TkvDataStreamer& GetDataStreamer() = 0;
    // The component of the bill data module of that name (any case), or nullptr.
    virtual QObject* GetComponentByName(const QString& name) = 0;
    // The voucher that posting made for the bill, shown modally.
    virtual void ShowBillCredence(std::int64_t billId) = 0;
    // The reference dialogs for a bill type code; true (and the target filled) when the clerk chose.
    virtual bool SelectRefBill(const QString& billTypeCode, TkvRefBillTarget& target) = 0;
    // Whether the server is posting a bill now.
    virtual bool IsPostingBill() = 0;
};

class IkvBillPrint {
public:
    static constexpr const char* kInterfaceName = "IkvBillPrint";
    virtual ~IkvBillPrint() = default;
    virtual TkvRemoteDataAdapter& GetDataAdapter() = 0;
    virtual TkvDataStreamer& GetDataStreamer() = 0;
    virtual TkvReport& GetReport() = 0;
    // Both field-caption tables show the rows of that action only.
    virtual void FilterAliasesByAction(std::int64_t actionId) = 0;
    // The component of the print data module of that name (any case), or nullptr.
    virtual QObject* GetPrintComponent(const QString& name) = 0;
    virtual QObject* GetComponentByName(const QString& name) = 0;
    virtual QObject* FindComponentByName(const QString& name) = 0;
    // Reads the bill's print data (kvBillService.GetBillPrintData) into the four print tables that
    // templates name "单据主体", "单据明细", "往来单位", "附加信息".
    virtual void LoadBill(std::int64_t billId) = 0;
    // The printer of a bill screen (its styles kept under the screen's action id) over the bill
    // loaded last: the default template is made from the print tables, "MoneyToChinese" is there,
    // and every print is written to the bill's print log under the screen's caption.
    virtual TkvPrinter& BillPrinter(std::int64_t actionId, const QString& caption) = 0;
    // How often the bill was printed (kvSystemService.GetBillPrintCount).
    virtual int PrintCount(std::int64_t billId) = 0;
};

class IkvWarnInfo {
public:
    static constexpr const char* kInterfaceName = "IkvWarnInfo";
    virtual ~IkvWarnInfo() = default;
    virtual void CheckWarnings(bool atStartup) = 0;
};

} // namespace kv::client
