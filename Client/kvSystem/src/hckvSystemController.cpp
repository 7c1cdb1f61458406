/*
 * Starts and stops the client's system module and answers requests for its interfaces.
 * StartSystemModule puts the data modules into one global record, registers the screens, makes the
 * controller and, when the framework runs, wires adapters and service channels; StopSystemModule
 * takes the hooks, the controller and the data modules down again. The controller hands out
 * interfaces by name, mostly as pointers to thin implementers that forward to data modules or
 * service proxies and hold no state of their own. They read the global record at each call, so
 * they need a started module.
 */
#include "hckvSystemController.hpp"

#include "fuBillSelect.hpp"
#include "fuCredenceView.hpp"
#include "fuSelectPriceAndDisc.hpp"

#include "kv/client/Framework.hpp"

#include <QApplication>

namespace kv::sysmodule {

using namespace kv::client;
namespace rm = zembra::remoting;

namespace {

// The data modules shared by the code below. The implementers use the pointers without testing
// them, so they must not be called before StartSystemModule or after StopSystemModule.
TkvSystemGlobals g;
// Class names of the modules that StartSystemModule made itself, in that order; one that was
// already there is not listed.
QStringList g_created;
TkvSystemController* g_controller = nullptr;

// The data modules in the order they are made, each with its global.
struct DataModuleRow {
    // The create function stores the new object in the globals itself and its return value is not
    // used at start-up; the exists function lets a second start skip what is there.
    const char* className;
    QObject* (*create)(TkvSystemGlobals&);
    bool (*exists)(const TkvSystemGlobals&);
};

// Taking the member pointer as a template argument turns each test into a plain function whose
// address fits the table: Has<&TkvSystemGlobals::dmUI> tests dmUI.
template <auto Member>
bool Has(const TkvSystemGlobals& globals) {
    return globals.*Member != nullptr;
}

// For a data module that needs no class of its own: the name and the adapter list are enough, and
// the application object becomes its parent.
TkvDeclaredDataModule* Plain(const char* name, std::initializer_list<TkvAdapterRow> adapters) {
    return new TkvDeclaredDataModule(QString::fromLatin1(name), adapters, {}, qApp);
}

// The order matters: TdmMessage dereferences dmLookup while it is being constructed, so TdmLookup
// has to stand above it. StopSystemModule lists the same modules in reverse, so a new row needs
// its place there too.
const DataModuleRow kDataModules[] = {
    {"TdmServices", [](TkvSystemGlobals& x) -> QObject* { return x.dmServices = new TdmServices(qApp); }, &Has<&TkvSystemGlobals::dmServices>},
    {"TdmSystem", [](TkvSystemGlobals& x) -> QObject* { return x.dmSystem = new TdmSystem(qApp); }, &Has<&TkvSystemGlobals::dmSystem>},
    {"TdmUI", [](TkvSystemGlobals& x) -> QObject* { return x.dmUI = new TdmUI(qApp); }, &Has<&TkvSystemGlobals::dmUI>},
    {"TdmLookup", [](TkvSystemGlobals& x) -> QObject* { return x.dmLookup = new TdmLookup(qApp); }, &Has<&TkvSystemGlobals::dmLookup>},
    {"TdmPermit", [](TkvSystemGlobals& x) -> QObject* {
         return x.dmPermit = new TdmPermit(qApp);
     }, &Has<&TkvSystemGlobals::dmPermit>},
    {"TdmQuery", [](TkvSystemGlobals& x) -> QObject* { return x.dmQuery = new TdmQuery(qApp); }, &Has<&TkvSystemGlobals::dmQuery>},
    {"TdmPrint", [](TkvSystemGlobals& x) -> QObject* { return x.dmPrint = new TdmPrint(qApp); },
     &Has<&TkvSystemGlobals::dmPrint>},
    {"TdmBill", [](TkvSystemGlobals& x) -> QObject* { return x.dmBill = new TdmBill(qApp); },
     &Has<&TkvSystemGlobals::dmBill>},
    {"TdmRetail", [](TkvSystemGlobals& x) -> QObject* { return x.dmRetail = Plain("dmRetail", {}); }, &Has<&TkvSystemGlobals::dmRetail>},
    {"TdmMessage", [](TkvSystemGlobals& x) -> QObject* { return x.dmMessage = new TdmMessage(*x.dmLookup, qApp); },
     &Has<&TkvSystemGlobals::dmMessage>},
    {"TdmPromotion", [](TkvSystemGlobals& x) -> QObject* { return x.dmPromotion = new TdmPromotion(qApp); },
     &Has<&TkvSystemGlobals::dmPromotion>},
    {"TdmBaseInfo", [](TkvSystemGlobals& x) -> QObject* { return x.dmBaseInfo = new TdmBaseInfo(qApp); },
     &Has<&TkvSystemGlobals::dmBaseInfo>},
    {"TdmGoods", [](TkvSystemGlobals& x) -> QObject* { return x.dmGoods = new TdmGoods(qApp); }, &Has<&TkvSystemGlobals::dmGoods>},
    {"TdmSMS", [](TkvSystemGlobals& x) -> QObject* { return x.dmSMS = new TdmSMS(qApp); },
     &Has<&TkvSystemGlobals::dmSMS>},
};

// Built anew at each call, so it holds the current pointers. dmLookup is not among them and gets
// its service separately in WireDataAdapters. The modules must exist, because the caller
// dereferences every entry.
std::vector<TkvDeclaredDataModule*> DeclaredModules() {
    return {g.dmSystem, g.dmPermit, g.dmQuery, g.dmPrint, g.dmBill, g.dmRetail, g.dmPromotion, g.dmBaseInfo, g.dmGoods, g.dmSMS};
}

// The callers pass names fixed in the code, so an unknown one is a programming error: it throws
// with the name in the message and the caller always gets a valid reference.
TkvDataTable& Table(TkvDeclaredDataModule* module, const char* name) {
    auto* t = module->Table(QString::fromLatin1(name));
    if (!t) throw std::logic_error(std::string("no data table ") + name);
    return *t;
}

// The same contract as Table, for a module's adapters.
TkvRemoteDataAdapter& Adapter(TkvDeclaredDataModule* module, const char* name) {
    auto* a = module->Adapter(QString::fromLatin1(name));
    if (!a) throw std::logic_error(std::string("no data adapter ") + name);
    return *a;
}

// --- the implementers ------------------------------------------------------------------------------

class TkvClientSystemImplement final : public IkvClientSystem, public ::kvLibrary::ISendMessageSink {
public:
    TkvRemoteService& GetRemoteServiceByName(const QString& name) override { return g.dmServices->GetServiceByName(name); }
    // Gives the service's proxy, where GetRemoteServiceByName above gives the service entry that
    // holds it.
    rm::IService& GetRemoteServiceIntf(const QString& name) override { return g.dmServices->GetServiceByName(name).Proxy(); }
    const TkvEditStyle* GetBillRepositoryItem(const QString& name) override { return g.dmUI->GetBillRepositoryItem(name); }
    const TkvDisplayStyle* GetEditStyleByName(const QString& name) override { return g.dmUI->GetEditStyleByName(name); }
    const QList<QIcon>& GetSmallImages() override { return g.dmUI->SmallIL(); }
    const QList<QIcon>& GetBigImages() override { return g.dmUI->BigIL(); }
    void SetChannelOfServices() override { g.dmServices->SetChannelOfServices(); }
    std::int64_t GetId() override { return System().GetId(); }
    // Configuration text travels as UTF-8 in a std::string and is converted on both ways, so
    // Chinese values survive the trip.
    QString LoadDBConfig(std::int64_t shopId) override { return QString::fromStdString(System().LoadDBConfig(shopId)); }
    void SaveDBConfig(std::int64_t shopId, const QString& values) override { System().SaveDBConfig(shopId, values.toStdString()); }
    void LoadServiceDefinition() override { g.dmServices->LoadServiceDefinition(); }
    TkvRemoteDataAdapter& GetSystemDataAdapter() override { return Adapter(g.dmSystem, "DataAdapter"); }
    // Taken from the adapter above, so a caller who asks for either works on the same pair.
    TkvDataStreamer& GetSystemDataStreamer() override { return GetSystemDataAdapter().DataStreamer(); }
    TkvDataTable* GetSystemTableByName(const QString& name) override { return g.dmSystem->GetTableByName(name); }
    rm::DateTime GetServerTime() override { return System().GetServerTime(); }
    void EmptyHook() override {}
    void MessageHookA() override {}
    void MessageHookB() override {}
    void AttachServiceDefinition(TkvRemoteService& service) override { g.dmServices->AttachServiceDefinition(service); }
    // Hands the message on as it came; the XML is not parsed here.
    void NotifyMessage(const std::string& xml) override { Framework().NotifyMessage(QString::fromStdString(xml)); }

private:
    static ::kvLibrary::IkvSystemService& System() {
        // Resolved at each call and not stored, so no reference is left over when the module stops
        // and the registry is deleted.
        return g.dmServices->GetServiceByName(QStringLiteral("kvSystemService")).As<::kvLibrary::IkvSystemService>();
    }
};

class TkvFrameworkImplement final : public IkvFrameworkSupport {
public:
    // Requests here split over two services: ids, data sets, SQL and table permits go to
    // kvSystemService, while connections, user lists, menus, server time and version go to
    // kvService.
    std::int64_t GetId() override { return System().GetId(); }
    std::int64_t GetStepId(int step) override { return System().GetStepId(step); }
    QString GetUserInfosAsXML(const QString& accountSet) override {
        return QString::fromStdString(Kv().GetUserInfosAsXML(accountSet.toStdString()));
    }
    QStringList GetConnections() override {
        QStringList list;
        // The service may answer with no list at all; the caller then gets an empty one.
        if (auto c = Kv().GetConnections())
            for (const auto& s : *c) list << QString::fromStdString(s);
        return list;
    }
    rm::DateTime GetServerTime() override { return Kv().GetServerTime(); }
    QString GetMenuData(const QString& productCode, const QString& version) override {
        return QString::fromStdString(Kv().GetMenuData(productCode.toStdString(), version.toStdString()));
    }
    void SaveMenuData(const QString& productCode, const QString& version, const QString& menuData) override {
        Kv().SaveMenuData(productCode.toStdString(), version.toStdString(), menuData.toStdString());
    }
    rm::Variant GetDataSet(const rm::Variant& sql) override {
        // A variant that holds no string, such as a null or a number, is sent as an empty
        // statement; it is not converted to text.
        const auto* text = sql.get<std::string>();
        return System().GetDataSet(text ? *text : std::string());
    }
    void ExecuteSQL(const QString& sql) override { System().ExecuteSQL(sql.toStdString()); }
    rm::Binary GetPermit(std::int64_t userId, const QStringList& tableNames) override {
        ::kvLibrary::StringArray names;
        // Keeps the caller's order of table names.
        for (const auto& n : tableNames) names.push_back(n.toStdString());
        return System().GetPermit(userId, names);
    }
    int ZeroResult() override { return 0; }
    std::optional<::kvLibrary::ServerVersionInfo> GetServerVersionInfo(const QString& accountSet) override {
        return Kv().GetServerVersionInfo(accountSet.toStdString());
    }

private:
    static ::kvLibrary::IkvSystemService& System() {
        return g.dmServices->GetServiceByName(QStringLiteral("kvSystemService")).As<::kvLibrary::IkvSystemService>();
    }
    static ::kvLibrary::IkvService& Kv() {
        return g.dmServices->GetServiceByName(QStringLiteral("kvService")).As<::kvLibrary::IkvService>();
    }
};

class TkvLookupImplement final : public IkvBaseInfoLookupEx {
public:
    // The streamer belongs to the adapter returned below, so the two must be used as a pair.
    TkvDataStreamer& GetDataStreamer() override { return g.dmLookup->DataAdapter->DataStreamer(); }
    TkvRemoteDataAdapter& GetDataAdapter() override { return *g.dmLookup->DataAdapter; }
    TkvDataTable* GetTableByLogicalName(const QString& name) override { return g.dmLookup->GetTableByLogicalName(name); }
    TkvDataTable* GetTableByName(const QString& name) override { return g.dmLookup->GetTableByName(name); }
    TkvDatasetModel* GetDataSourceByName(const QString& name) override { return g.dmLookup->GetDataSourceByName(name); }
    void RefreshTable(int type, const rm::DateTime& lastUpdate) override { g.dmLookup->RefreshTable(type, lastUpdate); }
    void LoadAllLookups() override { g.dmLookup->LoadAllLookups(); }
    void ReloadLookupByLogicalName(const QString& name) override { g.dmLookup->ReloadLookupByLogicalName(name); }
    rm::Binary GetPartnerIncremental(const rm::DateTime& lastUpdate) override { return g.dmLookup->GetPartnerIncremental(lastUpdate); }
    QString GetBillTypeName(const QString& code) override { return g.dmLookup->GetBillTypeName(code); }
};

class TkvBaseInfoImplement final : public IkvBaseInfo {
public:
    rm::Binary GetAnyGoodsById(std::int64_t goodsId) override { return Service().GetAnyGoodsById(goodsId); }
    std::optional<::kvLibrary::GoodsBaseInfo> GetGoodsBaseInfo(std::int64_t goodsId) override {
        return Service().GetGoodsBaseInfo(goodsId);
    }
    std::optional<::kvLibrary::goodsStockInfo> GetGoodsStockInfo(std::int64_t goodsId, std::int64_t storehouseId,
                                                               const rm::DateTime& stockCheckDate, std::int64_t batchId) override {
        return Service().GetGoodsStockInfo(goodsId, storehouseId, stockCheckDate, batchId);
    }
    std::optional<::kvLibrary::GoodsArray> GetGoodsInfoList(const GoodsInfoListRequest& r) override {
        // The request's named fields become positional arguments here, so their order has to
        // follow the service's parameter list; two neighbours of the same type could be swapped
        // without a compile error.
        return Service().GetGoodsInfoList(r.GoodsIdList, r.PartnerId, r.StoreHouseId, r.BillDate, r.StockCheckDate, r.ShopId,
                                          r.InOutFlag, r.GetRecentPrice, r.GetTrackInfo, r.GetOtherPriceInfo,
                                          r.GetPromotionInfo, r.GetStockInfo, r.GetMultiUnitInfo, r.Qty, r.UseDefaultUnit);
    }
    void SaveBaseInfo(const QString& logicalName, const rm::Binary& delta) override {
        Service().SaveBaseInfo(logicalName.toStdString(), delta);
    }
    TkvReport& GetReport() override { return *g.dmBaseInfo->Report; }
    // This table, the data set and the data source below are one and the same cdsBaseInfoReport,
    // so rows filled through one of them show in the others.
    TkvDataTable& GetReportDataTable() override { return Table(g.dmBaseInfo, "cdsBaseInfoReport"); }
    TkvDataTable& GetReportDataSet() override { return Table(g.dmBaseInfo, "cdsBaseInfoReport"); }
    TkvDatasetModel& GetDataSource() override { return Table(g.dmBaseInfo, "cdsBaseInfoReport").Source(); }
    TkvRemoteDataAdapter& GetDataAdapter() override { return Adapter(g.dmBaseInfo, "BaseInfoDataAdapter"); }
    TkvDataStreamer& GetDataStreamer() override { return GetDataAdapter().DataStreamer(); }
    // The tree has an adapter of its own, and with it its own request, so loading the tree leaves
    // the request of BaseInfoDataAdapter as it was.
    TkvRemoteDataAdapter& GetTreeDataAdapter() override { return Adapter(g.dmBaseInfo, "TreeDataAdapter"); }
    TkvDataStreamer& GetTreeDataStreamer() override { return GetTreeDataAdapter().DataStreamer(); }
    TkvDataTable& GetAliasesDataTable() override { return Table(g.dmBaseInfo, "cdsAliases"); }
    bool LockBaseInfoEditing(int type, std::int64_t objectId, QString& lockedUser) override {
        // lockedUser goes in and comes out: the service works on a std::string copy, which is
        // written back whether or not the lock was granted.
        std::string user = lockedUser.toStdString();
        const bool locked = Service().LockBaseInfoEditing(type, objectId, user);
        lockedUser = QString::fromStdString(user);
        return locked;
    }
    void UnlockBaseInfoEditing() override { Service().UnlockBaseInfoEditing(); }

private:
    // The framework's typed proxy, which takes the registry's channel.
    static ::kvLibrary::IkvBaseInfoService& Service() { return ServiceProxy().GetBaseInfoService(); }
};

class TkvQueryImplement final : public IkvClientQuery {
public:
    // Query results and the tree use separate adapters of dmQuery, each with its own request and
    // streamer.
    TkvRemoteDataAdapter& GetQueryDataAdapter() override { return Adapter(g.dmQuery, "QueryDataAdapter"); }
    TkvDataStreamer& GetQueryDataStreamer() override { return GetQueryDataAdapter().DataStreamer(); }
    TkvRemoteDataAdapter& GetTreeDataAdapter() override { return Adapter(g.dmQuery, "TreeDataAdapter"); }
    TkvDataStreamer& GetTreeDataStreamer() override { return GetTreeDataAdapter().DataStreamer(); }
    TkvReport& GetQueryReport() override { return *g.dmQuery->QueryReport; }
};

class TkvPromotionImplement final : public IkvPromotion {
public:
    QObject* GetDataTableByName(const QString& name) override { return g.dmPromotion->GetDataTableByName(name); }
};

class TkvGoodsUtilsImplement final : public IkvGoodsUtils {
public:
    // A cancelled dialog gives Currency::fromUnits(-1), so callers of both methods must test for
    // that before using the amount.
    rm::Currency GetPrePrices(std::int64_t goodsId) override { return Pick(TkvPickMode::Price, goodsId); }
    rm::Currency GetPreDiscs(std::int64_t goodsId) override { return Pick(TkvPickMode::Discount, goodsId); }
    TkvRemoteDataAdapter& GetDataAdapter() override { return Adapter(g.dmGoods, "DataAdapter"); }

private:
    // Loads the price or discount rows of one goods item into the shared table, lets the user pick
    // in a modal dialog and returns the choice. The mode decides table, server method and name
    // list together, so these three must be changed as a set.
    rm::Currency Pick(TkvPickMode mode, std::int64_t goodsId) {
        const bool price = mode == TkvPickMode::Price;
        TkvDataTable& rows = Table(g.dmGoods, price ? "cdsGoodsPrices" : "cdsGoodsDiscs");
        TkvRemoteDataAdapter& adapter = GetDataAdapter();
        // The steps depend on each other: the method is named first, RefreshParams then works for
        // that method, and the goods id is set after it, before Fill sends the request.
        adapter.DataRequest.MethodName = price ? QStringLiteral("GetPrePrices") : QStringLiteral("GetPreDiscs");
        adapter.DataRequest.RefreshParams();
        adapter.DataRequest.SetParam("AGoodsId", rm::Variant(goodsId));
        // The dialog gets the table by reference, so the rows are fetched before it is built.
        adapter.Fill({&rows});
        TfmSelectPriceAndDisc dialog(mode, rows,
                                     g.dmLookup->GetTableByName(price ? QStringLiteral("tbl_PriceNames") : QStringLiteral("tbl_DiscNames")),
                                     *g.dmUI, Framework().MainWidget());
        // The cancel mark is made from units and not from a double like a real choice, so compare
        // it with the same call and not with the amount -1.0.
        if (dialog.exec() != QDialog::Accepted) return rm::Currency::fromUnits(-1);
        return rm::Currency::fromDouble(dialog.Chosen());
    }
};

class TkvBillSupportImplement final : public IkvBillSupport {
public:
    TkvRemoteDataAdapter& GetDataAdapter() override { return Adapter(g.dmBill, "DataAdapter"); }
    TkvDataStreamer& GetDataStreamer() override { return GetDataAdapter().DataStreamer(); }
    QObject* GetComponentByName(const QString& name) override { return g.dmBill->AnyComponent(name); }
    void ShowBillCredence(std::int64_t billId) override {
        TfmCredenceView view(billId, BillService(), g.dmLookup->GetTableByName(QStringLiteral("tbl_ACCOUNT")), *g.dmUI,
                             Framework().MainWidget());
        // Loaded before exec, because exec blocks until the user closes the view.
        view.LoadCredence();
        view.exec();
    }
    // Lets the user choose a bill of the given type and tick some of its lines, then copies both
    // into the target. The two tables live only in this call, which is why the result has to be
    // copied.
    bool SelectRefBill(const QString& billTypeCode, TkvRefBillTarget& target) override {
        TkvDataTable bills(QStringLiteral("cdsBill"), QStringLiteral("BillSelect"));
        TkvDataTable lines(QStringLiteral("cdsBillDetail"), QStringLiteral("BillDetailSelect"));
        TkvRefBillLookups lookups{g.dmLookup->GetTableByName(QStringLiteral("tbl_PARTNER")),
                                  g.dmLookup->GetTableByName(QStringLiteral("tbl_EMPLOYEES"))};
        TfmBillSelect dialog(billTypeCode, bills, lines, BillService(), ClientConfig().ShopId, lookups, *g.dmUI,
                             Framework().MainWidget());
        dialog.Query();
        dialog.exec();
        // The dialog's own Chosen decides, not the result of exec. On false the target is left
        // untouched.
        if (!dialog.Chosen()) return false;
        // The chosen bill's row and the ticked lines.
        auto& b = bills.Data();
        // The copy takes over name and fields, then the row current in the dialog's table, so
        // target.Bill holds exactly one row.
        target.Bill = zembra::data::Dataset(b.name(), b.fields());
        target.Bill.appendLoadedRow(b.currentRow().values);
        target.Bill.loaded();
        auto& l = lines.Data();
        target.Lines = zembra::data::Dataset(l.name(), l.fields());
        // Looked up once, before the loop, since the column is the same for all rows.
        const int checked = l.fieldIndex("Checked");
        for (std::size_t i = 0; i < l.recordCount(); ++i) {
            // The null test comes before the number is read. With Checked values 1, null, 0 and 1,
            // the first and fourth lines are copied, in that order.
            const auto& v = l.visibleRow(i).values[static_cast<std::size_t>(checked)];
            if (!v.isNull() && v.asInt64() == 1) target.Lines.appendLoadedRow(l.visibleRow(i).values);
        }
        target.Lines.loaded();
        return true;
    }
    bool IsPostingBill() override {
        return g.dmServices->GetServiceByName(QStringLiteral("kvSystemService")).As<::kvLibrary::IkvSystemService>().IsPostingBill();
    }

private:
    // The dialogs take the service entry itself and not a typed interface, so As is not called
    // here.
    static TkvRemoteService& BillService() { return g.dmServices->GetServiceByName(QStringLiteral("kvBillService")); }
};

class TkvBillPrintImplement final : public IkvBillPrint {
public:
    TkvRemoteDataAdapter& GetDataAdapter() override { return Adapter(g.dmPrint, "DataAdapter"); }
    TkvDataStreamer& GetDataStreamer() override { return GetDataAdapter().DataStreamer(); }
    TkvReport& GetReport() override { return *g.dmPrint->Report; }
    void FilterAliasesByAction(std::int64_t actionId) override { g.dmPrint->FilterAliasesByAction(actionId); }
    // This name and the two below lead to the same lookup, so they give the same object for the
    // same name.
    QObject* GetPrintComponent(const QString& name) override { return g.dmPrint->AnyComponent(name); }
    QObject* GetComponentByName(const QString& name) override { return g.dmPrint->AnyComponent(name); }
    QObject* FindComponentByName(const QString& name) override { return g.dmPrint->AnyComponent(name); }
    void LoadBill(std::int64_t billId) override { g.dmPrint->LoadBill(billId); }
    TkvPrinter& BillPrinter(std::int64_t actionId, const QString& caption) override { return g.dmPrint->BillPrinter(actionId, caption); }
    // Asks the server through the framework's proxy, unlike its neighbours, which use dmPrint.
    int PrintCount(std::int64_t billId) override { return ServiceProxy().GetSystemService().GetBillPrintCount(billId); }
};

} // namespace

// --- the controller -----------------------------------------------------------------------------------

struct TkvSystemController::Implementers {
    // Held by value, so a pointer given out by QueryClientInterface is valid exactly as long as
    // this struct; the requester must not delete it or use it after StopSystemModule.
    TkvClientSystemImplement clientSystem;
    TkvFrameworkImplement framework;
    TkvLookupImplement lookup;
    TkvBaseInfoImplement baseInfo;
    TkvQueryImplement query;
    TkvPromotionImplement promotion;
    TkvGoodsUtilsImplement goodsUtils;
    TkvBillSupportImplement billSupport;
    TkvBillPrintImplement billPrint;
};

// Constructor and destructor are defined here because the owning pointer can only destroy
// Implementers where the struct is complete.
TkvSystemController::TkvSystemController() = default;
TkvSystemController::~TkvSystemController() = default;

// Until this has run, QueryClientInterface answers nullptr for every name. A second call would
// replace the implementers and leave pointers already given out dangling.
void TkvSystemController::InitializeObject() { impl_ = std::make_unique<Implementers>(); }

void TkvSystemController::WireDataAdapters() {
    // The services get their channels before the adapters below are tied to them.
    g.dmServices->SetChannelOfServices();
    // dmLookup is not in DeclaredModules, so its adapter is given its service by hand.
    g.dmLookup->DataAdapter->SetRemoteService(&g.dmServices->GetServiceByName(QStringLiteral("kvLookupService")));
    for (auto* m : DeclaredModules()) m->WireAdapters(*g.dmServices);
    g.dmPrint->LoadFieldCaptions(TkvClientConfig::DataFolder() / "Config");
}

// Walks the action table once per group, so actions are registered by group and, within one, in
// table order: rows of groups 2, 1, 2 are registered as second, first, third. A row whose group
// lies outside 1 to 4 is passed over. The screens must have been registered before.
void TkvSystemController::RegisterModuleActions() {
    for (int group = 1; group <= 4; ++group)
        for (const auto& row : kSystemActions) {
            if (row.group != group) continue;
            auto screen = SystemScreens().find(QString::fromUtf8(row.caption));
            if (screen == SystemScreens().end()) continue;  // its screen is not built yet
            // The availability test belongs to the screen and is put on the registered action
            // afterwards, since the registration call takes just the declaration and the factory.
            RegisterDeclaredAction(screen->second.Action, screen->second.Factory).Available = screen->second.Available;
        }
}

// Uses the order of RegisterModuleActions, but a caption without a registered screen still gives a
// row, with its caption alone, so the list covers the table's groups 1 to 4 in full.
std::vector<TkvScreenListing> TkvSystemController::ListScreens() const {
    std::vector<TkvScreenListing> rows;
    for (int group = 1; group <= 4; ++group)
        for (const auto& row : kSystemActions) {
            if (row.group != group) continue;
            const auto screen = SystemScreens().find(QString::fromUtf8(row.caption));
            rows.push_back(screen == SystemScreens().end() ? TkvScreenListing{.caption = QString::fromUtf8(row.caption)} : screen->second.Action.Listing());
        }
    return rows;
}

void* TkvSystemController::QueryClientInterface(std::string_view name) {
    // nullptr stands for both an unknown name and a controller that is not yet initialised.
    if (!impl_) return nullptr;
    // The result is a void pointer, so each branch first casts to the exact interface asked for: a
    // base can lie at another address than its object, and the caller must cast back to that same
    // type.
    if (name == IkvGoodsUtils::kInterfaceName) return static_cast<IkvGoodsUtils*>(&impl_->goodsUtils);
    if (name == IkvPromotion::kInterfaceName) return static_cast<IkvPromotion*>(&impl_->promotion);
    // The controller itself implements this interface and the login one; the others come from the
    // implementers.
    if (name == IkvWarnInfo::kInterfaceName) return static_cast<IkvWarnInfo*>(this);
    if (name == IkvBaseInfo::kInterfaceName) return static_cast<IkvBaseInfo*>(&impl_->baseInfo);
    if (name == IkvFrameworkSupport::kInterfaceName) return static_cast<IkvFrameworkSupport*>(&impl_->framework);
    if (name == IkvClientLogin::kInterfaceName) return static_cast<IkvClientLogin*>(this);
    if (name == IkvBillSupport::kInterfaceName) return static_cast<IkvBillSupport*>(&impl_->billSupport);
    if (name == IkvBillPrint::kInterfaceName) return static_cast<IkvBillPrint*>(&impl_->billPrint);
    if (name == IkvClientQuery::kInterfaceName) return static_cast<IkvClientQuery*>(&impl_->query);
    // One lookup object serves this name and the extended one below, so both callers see the same
    // tables.
    if (name == IkvLookup::kInterfaceName) return static_cast<IkvLookup*>(&impl_->lookup);
    if (name == IkvBaseInfoLookupEx::kInterfaceName) return static_cast<IkvBaseInfoLookupEx*>(&impl_->lookup);
    if (name == IkvClientSystem::kInterfaceName) return static_cast<IkvClientSystem*>(&impl_->clientSystem);
    return nullptr;
}

bool TkvSystemController::ClientLogin(const QString& userId, const QString& password, const QString& accountSet,
                                      QString& errorMessage) {
    // The message goes in and comes out through a std::string copy and is written back on success
    // as well as on failure.
    std::string message = errorMessage.toStdString();
    const bool ok = ServiceProxy().GetLoginService().ClientLogin(userId.toStdString(), password.toStdString(),
                                                                 accountSet.toStdString(), message);
    errorMessage = QString::fromStdString(message);
    return ok;
}

void TkvSystemController::Logout() { ServiceProxy().GetLoginService().Logout(); }

void TkvSystemController::CheckWarnings(bool atStartup) {
    CheckWarningsNow(atStartup);
}

// --- start-up -------------------------------------------------------------------------------------

std::map<QString, TkvSystemScreen>& SystemScreens() {
    // Made on first use, so a screen can register at any time. StopSystemModule does not empty the
    // map; a later start overwrites the entries by caption.
    static std::map<QString, TkvSystemScreen> screens;
    return screens;
}

void RegisterSystemScreen(const TkvActionDecl& action, TkvActionFactory factory, std::function<bool()> uiStatus) {
    // The caption, read as UTF-8, is the key. Registering the same caption again replaces the
    // earlier screen.
    SystemScreens()[QString::fromUtf8(action.caption)] = TkvSystemScreen{.Action = action, .Factory = std::move(factory), .Available = std::move(uiStatus)};
}

TkvSystemGlobals& SystemGlobals() { return g; }
const QStringList& CreatedDataModules() { return g_created; }

// Can be called again: data modules that exist are skipped, and an existing controller is returned
// before screens and hooks are set up a second time.
TkvSystemController* StartSystemModule() {
    for (const auto& row : kDataModules)
        if (!row.exists(g)) {
            row.create(g);
            // Noted after creation, so a module whose constructor throws is not listed.
            g_created << QString::fromLatin1(row.className);
        }
    if (g_controller) return g_controller;
    RegisterWarnInfoScreen();
    RegisterPasswordScreen();
    RegisterPermitScreen();
    RegisterSysConfigScreen();
    RegisterPeriodScreens();
    RegisterPriceScreens();
    RegisterSMSScreens();
    g_controller = new TkvSystemController;
    // Makes the implementers before the controller is handed to anyone.
    g_controller->InitializeObject();
    // Without a framework the adapters, channels and message sinks stay unwired; data modules,
    // screens and controller are made all the same.
    if (TkvFramework::Initialized()) {
        g_controller->WireDataAdapters();
        // The framework's typed proxies take the registry's channel of their service.
        ServiceProxy().SetServiceHook([](const std::string& service) -> rm::IClientChannel* {
            // Gives nullptr when the registry is gone, does not know the service or has no channel
            // for it, so the hook itself raises no error for these cases.
            auto* s = g.dmServices ? g.dmServices->FindServiceByName(QString::fromStdString(service)) : nullptr;
            return s && s->HasChannel() ? &s->Channel() : nullptr;
        });
        // Comes after WireDataAdapters, which has set the channels of the services.
        g.dmMessage->RegisterSinks();
    }
    // By-name requests resolve against the registry's definition.
    SetServiceDefinitionSource([]() -> std::shared_ptr<const TkvServiceDefinition> {
        return g.dmServices ? g.dmServices->LoadServiceDefinition() : nullptr;
    });
    return g_controller;
}

// Takes things down from the outside in: first the hooks, whose functions read dmServices, then
// the alarms with their window, then the controller, and the data modules last.
void StopSystemModule() {
    SetServiceDefinitionSource({});
    if (TkvFramework::Initialized()) ServiceProxy().SetServiceHook({});
    EndWarnController();
    delete g_controller;
    g_controller = nullptr;
    // The exact reverse of kDataModules, so dmMessage goes before the dmLookup it was built on and
    // dmServices goes last. Deleting a null entry does nothing, and deleting a module also removes
    // it from the application object's children.
    QObject* modules[] = {g.dmSMS, g.dmGoods, g.dmBaseInfo, g.dmPromotion, g.dmMessage, g.dmRetail, g.dmBill,
                          g.dmPrint, g.dmQuery, g.dmPermit, g.dmLookup, g.dmUI, g.dmSystem, g.dmServices};
    for (QObject* m : modules) delete m;
    // The null pointers make the exists tests fail, so a later StartSystemModule makes the data
    // modules anew.
    g = TkvSystemGlobals{};
    g_created.clear();
}

} // namespace kv::sysmodule
