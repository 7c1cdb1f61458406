// The module: its twelve registrations as data, the host loading the built module, and the two data
// modules (the held bills' line filter, the receipt's money words).
#include "RetailFixture.hpp"

#include "kv/client/MenuController.hpp"
#include "kv/client/MoneyWords.hpp"
#include "zembra/remoting/values.hpp"

#include <map>
#include <set>
#include "zembra/testing/TestPaths.hpp"

namespace {

using namespace kvretailtest;

TEST(RetailActionRows, TheTwelveRowsKeepTheirGroupsAndCaptions) {
    std::set<QString> captions;
    std::vector<int> groups;
    for (const auto& row : kRetailActionRows) {
        captions.insert(QString::fromUtf8(row.caption));
        groups.push_back(row.group);
    }
    EXPECT_EQ(captions.size(), 12u);
    EXPECT_EQ(groups, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}));
}

// The host loads the built module from its folder; the exports give its controller.
TEST(RetailModuleFile, TheHostLoadsItAsTheFifthModule) {
    kvclienttest::TempFolder data("kvretail-data-");
    qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
    TkvModuleManager manager{std::filesystem::path(zembra::testing::TestPath("Modules"))};
    TkvFramework::InitFramework(manager);
    manager.LoadSysModules();
    EXPECT_TRUE(manager.RetailLoaded());
    const auto controllers = manager.Controllers();
    const auto retail = std::find_if(controllers.begin(), controllers.end(), [](auto* c) { return c->ModuleName() == "kvRetail"; });
    ASSERT_NE(retail, controllers.end());
    EXPECT_EQ((*retail)->GetModuleIndex(), 4);
    // every action it registered is one of its rows, marked with the module, under its declaration's id
    std::set<std::int64_t> ids;
    for (const auto& a : ActionRepository().GetFullActionList()) {
        if (a.Module != QLatin1String("kvRetail")) continue;
        EXPECT_TRUE(std::any_of(std::begin(kRetailActionRows), std::end(kRetailActionRows),
                                [&](const auto& row) { return a.Caption == QString::fromUtf8(row.caption); }))
            << a.Caption.toStdString();
        ids.insert(a.Id);
    }
    EXPECT_EQ(ids.size(), 12u);
    const struct {
        const char* caption;
        int type;
        std::int64_t id;
    } samples[] = {{"VIP管理", 1, 0x105346D900D3D028},
                   {"零售单", 12, 0x538E372F00B4B4CC},
                   {"Pos机管理", 1, 0x2482060F00D3D028},
                   {"零售单批量审核", 12, 0x010D662500D3D028}};
    for (const auto& s : samples) {
        const auto* info = ActionRepository().FindAction(QString::fromUtf8(s.caption));
        ASSERT_NE(info, nullptr) << s.caption;
        EXPECT_EQ(info->ActionType, s.type) << s.caption;
        EXPECT_EQ(info->Id, s.id) << s.caption;
    }
    TkvFramework::Done();
}

// The five built modules loaded as the host loads them, for what spans them all.
class AllModules : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
        TkvFramework::InitFramework(manager);
        manager.LoadSysModules();
        ASSERT_EQ(manager.LoadedModules(), (QStringList{"kvSystem", "kvBaseInfo", "kvBillActions", "kvQueries", "kvRetail"}));
    }
    void TearDown() override { TkvFramework::Done(); }
    kvclienttest::TempFolder data{"kvall-data-"};
    TkvModuleManager manager{std::filesystem::path(zembra::testing::TestPath("Modules"))};
};

// Every item of the default menu file runs a screen some module registers, but the bill screens
// still being built: an item that runs nothing is named with its menu path. A bill of the list that
// gets its screen simply passes.
TEST_F(AllModules, EveryItemOfTheDefaultMenusRunsARegisteredScreen) {
    const std::set<QString> billsNotBuiltYet = {"采购报价单", "销售订单",   "销售退货单", "销售报价单", "收款单",
                                                "付款单",     "内部转款单", "其它收入单", "一般费用单"};
    QStringList dead;
    int live = 0;
    std::function<void(const QList<TkvMenuEntry>&, const QString&)> walk = [&](const QList<TkvMenuEntry>& entries, const QString& path) {
        for (const auto& e : entries) {
            if (e.separator) continue;
            if (!e.children.isEmpty() || e.action.isEmpty()) {
                walk(e.children, path + e.caption + " → ");
                continue;
            }
            const auto* info = ActionRepository().FindAction(e.action);
            const bool runs = info && info->Factory && info->Caption == e.action;
            if (runs) ++live;
            else if (!billsNotBuiltYet.contains(e.action)) dead << path + e.caption + " (" + e.action + ")";
        }
    };
    walk(TkvMenuController::ParseMenus(QString::fromUtf8(kv::testsupport::kDefaultMenus)), QString());
    EXPECT_TRUE(dead.isEmpty()) << dead.join("\n").toStdString();
    EXPECT_GT(live, 80) << "the walk reached the menus";
    // the item that ran nothing before
    const auto* payable = ActionRepository().FindAction(QStringLiteral("单位应收应付查询"));
    EXPECT_TRUE(payable && payable->Factory);
}

// Every screen a clerk opens by itself has an item in the default menus, where he would look for
// it, or is one of the few reached otherwise (named here with the way in). A screen registered
// without either is named; so is an entry of the list that has become a menu item or no screen.
TEST_F(AllModules, EveryRegisteredScreenIsInTheDefaultMenus) {
    const std::map<QString, QString> reachedOtherwise = {
        {"软件知识", "the main tool bar"},
    };
    std::set<QString> inMenus;
    std::function<void(const QList<TkvMenuEntry>&)> walk = [&](const QList<TkvMenuEntry>& entries) {
        for (const auto& e : entries) {
            if (!e.children.isEmpty()) walk(e.children);
            else if (!e.separator && !e.action.isEmpty()) inMenus.insert(e.action);
        }
    };
    walk(TkvMenuController::ParseMenus(QString::fromUtf8(kv::testsupport::kDefaultMenus)));
    QStringList missing;
    std::set<QString> screens;
    for (const auto& a : ActionRepository().GetFullActionList()) {
        if (!a.Factory || !a.ShowInList || !a.Standalone) continue;
        screens.insert(a.Caption);
        if (!inMenus.contains(a.Caption) && !reachedOtherwise.contains(a.Caption)) missing << a.Caption + " (" + a.Module + ")";
    }
    EXPECT_TRUE(missing.isEmpty()) << "not in the default menus:\n" << missing.join("\n").toStdString();
    for (const auto& [caption, way] : reachedOtherwise) {
        EXPECT_TRUE(screens.contains(caption)) << caption.toStdString() << " is no screen";
        EXPECT_FALSE(inMenus.contains(caption)) << caption.toStdString() << " is in the menus as well as reached by " << way.toStdString();
    }
    EXPECT_GT(screens.size(), 150u) << "the modules registered their screens";
}

// Each kind of screen declares the rights it checks, which are the columns the rights editor offers.
TEST_F(AllModules, EachScreenDeclaresTheRightsItsScreenChecks) {
    const struct {
        const char* caption;
        TkvPermitTypes types;
    } cases[] = {
        {"销售出库单", kBillPermitTypes},   {"采购入库单", kBillPermitTypes},  {"调拨单", kBillPermitTypes},
        {"销售统计(按客户)", kReportPermitTypes}, {"单位应收应付查询", kReportPermitTypes}, {"零售收银报表", kReportPermitTypes},
        {"商品信息", kListPermitTypes},      {"VIP管理", kListPermitTypes},     {"系统授权", TkvPermitTypes{ptOpen}},
    };
    for (const auto& c : cases) {
        const auto* info = ActionRepository().FindAction(QString::fromUtf8(c.caption));
        ASSERT_NE(info, nullptr) << c.caption;
        EXPECT_EQ(info->PermitTypes, c.types) << c.caption;
    }
    EXPECT_EQ(ActionRepository().FindAction(QStringLiteral("零售单"))->PermitTypes, TkvPermitTypes{ptOpen});
    // every bill screen of the bill module, not only the samples
    for (const auto& a : ActionRepository().GetFullActionList())
        if (a.Module == QLatin1String("kvBillActions") && !a.BillTypeCode.isEmpty())
            EXPECT_EQ(a.PermitTypes, kBillPermitTypes) << a.Caption.toStdString();
}

class RetailModule : public RetailClient {};

TEST_F(RetailModule, OnlyBuiltScreensAreRegisteredScreensBeforeQueries) {
    std::vector<QString> expected;
    for (int group : {1, 2})
        for (const auto* row : LiveRetailRows())
            if (row->group == group) expected.push_back(QString::fromUtf8(row->caption));
    std::vector<QString> registered;
    for (const auto& a : ActionRepository().GetFullActionList())
        for (const auto& row : kRetailActionRows)
            if (a.Caption == QString::fromUtf8(row.caption)) registered.push_back(a.Caption);
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(module->GetModuleIndex(), 4);
    EXPECT_EQ(&RetailData(), &module->Retail());
}

TEST_F(RetailModule, TheTillIsOfferedOnlyOnceTheBusinessIsOpened) {
    const bool opened = ClientConfig().BooksOpened;
    ClientConfig().BooksOpened = false;
    EXPECT_FALSE(TkvMenuController::CanRun(QStringLiteral("零售单")));
    EXPECT_TRUE(TkvMenuController::CanRun(QStringLiteral("VIP管理")));
    ClientConfig().BooksOpened = true;
    EXPECT_TRUE(TkvMenuController::CanRun(QStringLiteral("零售单")));
    ClientConfig().BooksOpened = opened;
    const auto* till = ActionRepository().FindAction(QStringLiteral("零售单"));
    ASSERT_TRUE(till);
    EXPECT_EQ(till->BillTypeCode, "RETAIL");
    EXPECT_TRUE(till->GoodsBill);
    EXPECT_EQ(till->ActionType, 12);
}

TEST_F(RetailModule, HeldBillLinesFollowTheSelectedHeldBill) {
    auto& dm = RetailData();
    zd::Dataset bills("RetailBillToPick", {{"ID_", zd::FieldType::BigInt}, {"CODE_", zd::FieldType::String, 40}});
    zd::Dataset lines("RetailDetailToPick", {{"ID_", zd::FieldType::BigInt}, {"BILL_ID", zd::FieldType::BigInt}});
    // an empty held-bill list leaves the line filter as it is
    dm.cdsPickBill->Fill(bills);
    dm.cdsPickBillDetail->Fill(lines);
    dm.cdsPickBillDetail->SetFilter(QStringLiteral("bill_id = 7"));
    dm.cdsPickBillAfterScroll();
    EXPECT_EQ(dm.cdsPickBillDetail->Data().filterText(), "bill_id = 7");

    bills.appendLoadedRow({zd::Value(std::int64_t(1)), zd::Value("A")});
    bills.appendLoadedRow({zd::Value(std::int64_t(2)), zd::Value("B")});
    bills.loaded();
    for (std::int64_t id : {11, 12, 21})
        lines.appendLoadedRow({zd::Value(id), zd::Value(id / 10)});
    lines.loaded();
    dm.cdsPickBill->Fill(bills);
    dm.cdsPickBillDetail->Fill(lines);
    const auto shown = [&] {
        std::vector<std::int64_t> ids;
        auto& d = dm.cdsPickBillDetail->Data();
        for (std::size_t i = 0; i < d.recordCount(); ++i) ids.push_back(d.visibleRow(i).values[0].asInt64());
        return ids;
    };
    dm.cdsPickBill->Data().first();
    dm.cdsPickBillAfterScroll();
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{11, 12}));
    dm.cdsPickBill->Data().next();
    dm.cdsPickBillAfterScroll();
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{21}));
}

TEST_F(RetailModule, TheReceiptSpellsAmountsRoundedToTheFen) {
    const auto& print = RetailPrintData();
    const QString words = print.RetailReportUserFunction(QStringLiteral("MoneyToChinese"), {12.346}).toString();
    EXPECT_EQ(words, MoneyToChinese(zembra::remoting::Currency::parse("12.35")));
    EXPECT_EQ(print.RetailReportUserFunction(QStringLiteral("moneytochinese"), {12.346}).toString(), words);
    EXPECT_FALSE(print.RetailReportUserFunction(QStringLiteral("MoneyToWords"), {12.346}).isValid());
}

} // namespace
