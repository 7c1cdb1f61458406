// The module: its data modules made once in order, the client service interfaces through the
// framework's getters, its action rows, its exports when the host loads it, and the forwarding
// interfaces against the server.
#include "SystemFixture.hpp"

#include "fuSelectPriceAndDisc.hpp"

#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include "zembra/testing/TestPaths.hpp"

namespace kvsystemtest {
namespace {

// The tests go through the framework's getters inside the client that SystemClient has logged in,
// and check the answers against the data modules in SystemGlobals or against SQL read straight
// from the demo database. The picker test blocks in a modal dialog, so PickerDriver is made first
// and answers from a timer while the call waits. Screens and action rows are shared lists outside
// the fixture, so the test that fills them also empties them. The last test does without the
// fixture and lets a module manager load the built module itself.
class Module : public SystemClient {};

// An interface no module gives.
struct IkvNobodyGives {
    // The refusal is searched for this exact text, so it has to match what the test looks for.
    static constexpr const char* kInterfaceName = "IkvNobodyGives";
};

TEST_F(Module, DataModulesAreMadeOnceInTheirOrder) {
    // The whole list is compared, so a data module added, dropped or moved has to be changed here
    // and in the count of 14 below.
    EXPECT_EQ(CreatedDataModules(),
              (QStringList{"TdmServices", "TdmSystem", "TdmUI", "TdmLookup", "TdmPermit", "TdmQuery", "TdmPrint", "TdmBill",
                           "TdmRetail", "TdmMessage", "TdmPromotion", "TdmBaseInfo", "TdmGoods", "TdmSMS"}));
    // Held across the second start: the count alone would not show that TdmLookup had been swapped
    // for another object.
    TdmLookup* lookup = SystemGlobals().dmLookup;
    EXPECT_EQ(StartSystemModule(), controller);  // a second load makes nothing again
    EXPECT_EQ(CreatedDataModules().size(), 14);
    EXPECT_EQ(SystemGlobals().dmLookup, lookup);
    // Every adapter is wired to its service.
    EXPECT_EQ(SystemGlobals().dmPermit->Adapter("DataAdapter1")->RemoteService()->ServiceName(), QStringLiteral("kvGoodsService"));
    EXPECT_EQ(SystemGlobals().dmLookup->DataAdapter->RemoteService()->ServiceName(), QStringLiteral("kvLookupService"));
    EXPECT_EQ(SystemGlobals().dmQuery->Adapter("QueryDataAdapter")->RemoteService()->ServiceName(), QStringLiteral("kvQueryService"));
    // The login loaded the lookup tables.
    EXPECT_TRUE(SystemGlobals().dmLookup->GetTableByName("tbl_PARTNER")->Active());
}

TEST_F(Module, TheFrameworksGettersReachTheInterfacesAndNameOneNobodyGives) {
    IkvBaseInfoLookupEx& lookup = Framework().GetLookupInterface();
    // The cast brings both sides to the same interface type, so equal addresses mean that both
    // getters reach one object.
    EXPECT_EQ(static_cast<IkvLookup*>(&lookup), &Framework().GetClientInterface<IkvLookup>());
    // The table is tbl_PARTNER elsewhere; the capitals check that the case of a name does not
    // matter.
    EXPECT_EQ(lookup.GetPartnerTable(), lookup.GetTableByName("TBL_PARTNER"));
    EXPECT_EQ(lookup.GetPartnerTable()->LogicalName(), QStringLiteral("PARTNER"));
    EXPECT_EQ(lookup.GetVIPCardClassSource()->objectName(), QStringLiteral("ds_VIPCardClass"));
    EXPECT_EQ(lookup.GetTableByLogicalName("materialflowcompany"), lookup.GetMaterialFlowCompanyTable());
    // An unknown table name gives a null pointer, whereas an interface nobody gives throws, as
    // checked further down.
    EXPECT_EQ(lookup.GetTableByName("nothing"), nullptr);
    EXPECT_EQ(Framework().GetPromotionInterface().GetDataTableByName("dsPromotion")->objectName(), QStringLiteral("dsPromotion"));
    // The getter's result has no LogicalName of its own to ask for, so it is cast to TkvDataTable
    // first.
    EXPECT_EQ(qobject_cast<TkvDataTable*>(Framework().GetPromotionInterface().GetDataTableByName("CDSIDS"))->LogicalName(),
              QStringLiteral("PROMOTION_IDS"));
    EXPECT_EQ(Framework().GetPromotionInterface().GetDataTableByName("nothing"), nullptr);
    EXPECT_EQ(&Framework().GetQueryInterface().GetQueryDataAdapter(), SystemGlobals().dmQuery->Adapter("QueryDataAdapter"));
    // The bill support, printing and alarm interfaces are served too; one nobody gives is named.
    EXPECT_EQ(Framework().GetBillSupportInterface().GetDataAdapter().RemoteService()->ServiceName(), QStringLiteral("kvBillService"));
    EXPECT_EQ(Framework().GetBillPrintInterface().GetComponentByName("cdsBillExtra"), SystemGlobals().dmPrint->Table("cdsBillExtra"));
    // The controller implements this interface itself, so the getter must hand back that very
    // object.
    EXPECT_EQ(&Framework().GetWarnInfoInterface(), static_cast<IkvWarnInfo*>(controller));
    try {
        Framework().GetClientInterface<IkvNobodyGives>();
        // Reached only when nothing was thrown. An exception of another type passes the catch and
        // fails the test as well.
        ADD_FAILURE() << "an interface nobody gives was answered";
    } catch (const TkvInterfaceError& e) {
        EXPECT_NE(std::string(e.what()).find("IkvNobodyGives"), std::string::npos) << e.what();
    }
}

TEST_F(Module, AnActionRowIsRegisteredOnceItsScreenExistsInTheGroupsOrder) {
    // A copy, because the list is emptied to show that rows without a screen are skipped and is
    // then put back for the second registration.
    const auto screens = SystemScreens();
    SystemScreens().clear();
    const int before = ActionRepository().Count();
    controller->RegisterModuleActions();
    EXPECT_EQ(ActionRepository().Count(), before);  // no screen: nothing
    SystemScreens() = screens;
    controller->RegisterModuleActions();
    // Takes in the whole repository, so a row registered from elsewhere would break the comparison
    // as surely as a wrong order.
    QStringList registered;
    for (const auto& a : ActionRepository().GetFullActionList()) registered << a.Caption;
    EXPECT_EQ(registered, (QStringList{"修改密码", "系统配置", "开账", "系统重建", "系统报警", "月结存", "年结存", "短信中心", "系统授权",
                                       "售价/折扣自定义", "物价管理", "软件知识"}));
    const TkvActionInfo* prices = ActionRepository().FindAction(QStringLiteral("物价管理"));
    ASSERT_NE(prices, nullptr);
    EXPECT_EQ(prices->Id, 0x5C66486B01135078);
    EXPECT_EQ(prices->ActionType, 11);
    EXPECT_EQ(ActionRepository().FindAction(QStringLiteral("系统报警"))->Id, 0x527B6136011F5488);
    SystemScreens().clear();
    ActionRepository().Clear();
}

TEST_F(Module, TheForwardingInterfacesAnswerFromTheServer) {
    IkvClientSystem& system = Framework().GetSystemInterface();
    // The two calls run from left to right, so b is the later id and must be the larger.
    const std::int64_t a = system.GetId(), b = system.GetId();
    EXPECT_GT(b, a);
    EXPECT_TRUE(system.LoadDBConfig(ClientConfig().ShopId).contains(QStringLiteral("<Root")));
    IkvFrameworkSupport& support = Framework().GetFrameworkSupport();
    // Five ids are reserved in one step: if first is 100, then 100 to 104 are taken and the next
    // GetId gives 105 or more.
    const std::int64_t first = support.GetStepId(5);
    EXPECT_GE(support.GetId(), first + 5);
    EXPECT_FALSE(support.GetConnections().isEmpty());
    EXPECT_TRUE(support.GetUserInfosAsXML(QString::fromUtf8(kv::server::kDemoProfileName)).contains(QStringLiteral("<Users")));
    // The administrator's SQL operation is the server's; the client only hands the text on.
    EXPECT_FALSE(support.GetDataSet(rm::Variant(std::string("SELECT ID_ FROM SHOP"))).isEmpty());
    QString holder;
    auto att0 = server.Attach();
    const std::int64_t goods = std::stoll(FirstValue(att0, "SELECT FIRST 1 ID_ FROM GOODS"));
    EXPECT_TRUE(Framework().GetBaseInfoInterface().LockBaseInfoEditing(7, goods, holder));
    Framework().GetBaseInfoInterface().UnlockBaseInfoEditing();
    EXPECT_TRUE(Framework().GetBaseInfoInterface().GetGoodsBaseInfo(goods).has_value());
}

// Answers the picker once it is up: OK (twice when the first OK is refused) or exit; a picture first.
class PickerDriver : public QObject {
public:
    // Must be constructed before the picker is asked for, because that call returns only once the
    // dialog is closed. The timer fires every 30 ms in the dialog's own event loop.
    PickerDriver(bool ok, QString picture) : ok_(ok), picture_(std::move(picture)) {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
    // Stays -1 if no picker was ever seen, which keeps that case apart from an empty picker with 0
    // rows.
    int rows = -1;
    QString caption;
    QStringList headers;

private:
    // Does its work once, on the first tick that finds the picker as the active modal window;
    // earlier ticks just return. Caption, headers and row count are read before any click, while
    // the dialog is still up.
    void Tick() {
        auto* dialog = qobject_cast<TfmSelectPriceAndDisc*>(QApplication::activeModalWidget());
        if (!dialog || done_) return;
        // Set before the clicks, since a click can run a nested event loop in which the timer
        // fires again.
        done_ = true;
        caption = dialog->windowTitle();
        rows = dialog->Grid->model()->rowCount();
        for (int c = 0; c < dialog->Grid->model()->columnCount(); ++c)
            headers << dialog->Grid->model()->headerData(c, Qt::Horizontal).toString();
        if (!picture_.isEmpty()) Screenshot(dialog, picture_);
        // Picks the last row, so with 3 rows index 2. With one row or none the selection is left
        // as the dialog made it.
        if (ok_ && rows > 1) dialog->Grid->setCurrentIndex(dialog->Grid->model()->index(rows - 1, 0));
        if (ok_) dialog->btnOK->click();
        // An accepted OK has already hidden the dialog, so exit is clicked only after a refused OK
        // or when the driver was told not to accept.
        if (dialog->isVisible()) dialog->btnExit->click();  // an empty list keeps the dialog up
    }
    bool ok_;
    QString picture_;
    bool done_ = false;
    QTimer timer_;
};

TEST_F(Module, ThePickersReturnTheChosenPresetAndMinusOneOnExit) {
    Recorder recorder;
    Framework().GetLookupInterface().LoadAllLookups();
    auto att = server.Attach();
    const std::string shop = std::to_string(ClientConfig().ShopId);
    // At least two prices are needed, so that choosing the last row differs from simply taking the
    // first.
    const std::string goods = FirstValue(att, "SELECT FIRST 1 GOODSID FROM GOODSPRICES WHERE SHOPID = " + shop +
                                                  " GROUP BY GOODSID HAVING COUNT(*) > 1");
    ASSERT_NE(goods, "<null>");
    // The order by name id has to match the picker's rows, because the driver takes the last row
    // and the test expects prices.back().
    const auto prices = SqlRows(att, "SELECT P.PRICE, N.NAME_ FROM GOODSPRICES P JOIN PRICENAMES N ON N.ID_ = P.PRICEID WHERE P.GOODSID = " +
                                         goods + " AND P.SHOPID = " + shop + " ORDER BY N.ID_");
    IkvGoodsUtils& utils = Framework().GetGoodsUtilsInterface();
    {
        // Each driver answers a single dialog, so every call gets its own in its own block.
        PickerDriver driver(true, "select-price");
        const rm::Currency chosen = utils.GetPrePrices(std::stoll(goods));
        EXPECT_EQ(driver.caption, QStringLiteral("商品价格选择"));
        EXPECT_EQ(driver.headers, (QStringList{"价格名称", "价格"}));
        EXPECT_EQ(driver.rows, static_cast<int>(prices.size()));
        // The rows read "price|name"; from "12.5|A" the part before the bar, 12.5, is parsed.
        EXPECT_EQ(chosen, rm::Currency::parse(prices.back().substr(0, prices.back().find('|'))));
    }
    {
        PickerDriver driver(false, "");
        EXPECT_EQ(utils.GetPrePrices(std::stoll(goods)), rm::Currency::fromUnits(-1));
    }

    // A discount of 85 on the goods, picked.
    att.executeImmediate("INSERT INTO GOODSDISCS (ID_, GOODSID, SHOPID, DISCID, DISCRATE) SELECT FIRST 1 GEN_ID(GEN_KESTREL_ID, 1), " +
                                 goods + ", " + shop + ", ID_, 85 FROM DISCNAMES ORDER BY ID_");
    {
        PickerDriver driver(true, "select-discount");
        EXPECT_EQ(utils.GetPreDiscs(std::stoll(goods)), rm::Currency::fromUnits(85));
        EXPECT_EQ(driver.caption, QStringLiteral("商品折扣率选择"));
        EXPECT_EQ(driver.headers, (QStringList{"折扣名称", "折扣率(%)"}));
    }

    // A goods without presets: OK is refused with the tip, exit gives -1.
    const std::string bare = FirstValue(att, "SELECT FIRST 1 ID_ FROM GOODS WHERE ID_ <> " + goods + " ORDER BY ID_");
    ASSERT_NE(bare, "<null>");
    // Any other goods may have presets in the demo set, so they are deleted to make both lists
    // empty.
    att.executeImmediate("DELETE FROM GOODSPRICES WHERE GOODSID = " + bare);
    att.executeImmediate("DELETE FROM GOODSDISCS WHERE GOODSID = " + bare);
    {
        PickerDriver driver(true, "");
        // With 0 rows OK is refused, the dialog stays visible, the driver clicks exit and the
        // result is -1.
        EXPECT_EQ(utils.GetPrePrices(std::stoll(bare)), rm::Currency::fromUnits(-1));
        EXPECT_EQ(driver.rows, 0);
    }
    {
        PickerDriver driver(true, "");
        EXPECT_EQ(utils.GetPreDiscs(std::stoll(bare)), rm::Currency::fromUnits(-1));
    }
    // Exactly two tips in this order, which also shows that the pickers with rows gave none.
    EXPECT_EQ(recorder.tips, (QStringList{"没有价格可以选择！", "没有折扣可以选择！"}));
}

// The host loads the built module from its folder: the exports give the controller, which answers
// the framework's getters.
TEST(SystemModuleFile, TheHostLoadsItAndItsControllerAnswersTheGetters) {
    // Declared before the manager, so the folder is removed only after the manager is gone.
    TempFolder data("kvsystem-data-");
    qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
    TkvModuleManager manager{fs::path(zembra::testing::TestPath("Modules"))};
    TkvFramework::InitFramework(manager);
    manager.LoadSysModules();
    EXPECT_TRUE(manager.IsLoaded("kvSystem"));
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_FALSE(manager.Controllers().empty());
    EXPECT_EQ(manager.Controllers().front()->ModuleName(), QStringLiteral("kvSystem"));
    EXPECT_EQ(manager.Controllers().front()->GetModuleIndex(), 0);
    EXPECT_NE(Framework().GetLookupInterface().GetBillTypeTable(), nullptr);
    EXPECT_NE(Framework().GetSystemInterface().GetBillRepositoryItem("StylePrice"), nullptr);
    // The framework was started on the local manager, so it is shut down before that manager goes
    // out of scope.
    TkvFramework::Done();
}

} // namespace
} // namespace kvsystemtest
