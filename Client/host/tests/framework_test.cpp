// The framework without a server: the shortcut search over the registered actions, what counts as a
// lost connection, the menu document, and the by-name request's resolution against the definition.
#include "ClientFixture.hpp"

#include "fuShortcuts.hpp"

#include "kv/client/MenuController.hpp"
#include "kv/client/RemoteRequest.hpp"
#include "kv/testsupport/DefaultMenus.hpp"

#include "zembra/remoting/runtime_errors.hpp"

#include "zembra/testing/TestPaths.hpp"

#include <QAbstractItemView>
#include <QDialog>
#include <QToolBox>
#include <QToolButton>

#include <fstream>

namespace kvclienttest {
namespace {

namespace rm = zembra::remoting;

// The host's data module and main window over fixture modules, logged in as nobody.
class ShortcutSearch : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
        for (const char* m : {"kvSystem.so", "kvBaseInfo.so", "kvBillActions.so"}) CopyFixture(modules.Path(), m, m);
        dm = std::make_unique<kv::host::TdmClient>(modules.Path());
        TkvFramework::InitFramework(dm->pcmmMain);
        main = std::make_unique<kv::host::TfmMain>(*dm);
        Framework().SetMainWindow(main.get(), main.get(), main.get(), main.get());
        ModuleManager().LoadSysModules();
        dm->FillShortcutList();
    }
    void TearDown() override {
        main.reset();
        TkvFramework::Done();
    }
    TempFolder data{"kvclient-data-"};
    TempFolder modules{"kvclient-modules-"};
    std::unique_ptr<kv::host::TdmClient> dm;
    std::unique_ptr<kv::host::TfmMain> main;
};

TEST_F(ShortcutSearch, TypedTextsListTheMatchingCaptionsInRegistrationOrder) {
    const QStringList all{"系统配置", "修改密码", "系统授权", "软件知识", "测试明细报表", "商品信息", "往来单位", "仓库信息", "职员信息",
                          "测试参数", "采购入库单", "销售出库单", "收款单", "付款单"};
    struct Case {
        const char* typed;
        QStringList listed;
    };
    const std::vector<Case> cases{
        {"", all},                                   // nothing typed: every listed action
        {"spxx", {"商品信息"}},                       // pinyin initials
        {"SpXx", {"商品信息"}},                       // in any case
        {"xt", {"系统配置", "系统授权"}},
        {"信息", {"商品信息", "仓库信息", "职员信息"}}, // part of a caption
        {"单", {"往来单位", "采购入库单", "销售出库单", "收款单", "付款单"}},
        {"cs", {"测试明细报表", "测试参数"}},           // the drill-down report is found too, the helper stays out
        {"  rkd ", {"采购入库单"}},                   // trimmed
        {"kd", {"采购入库单", "销售出库单", "收款单", "付款单"}},
        {"zzz", {}},
        {"a'b", {}},                                  // a quote is text, not filter syntax
    };
    kv::host::TfmShortcuts dialog(*dm, main.get());
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.FilterActions(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.ListedCaptions(), c.listed);
    }
}

// The shortcut search over the five built modules finds every screen of docs/screens.md by its full
// caption and by its pinyin initials, the letters inside brackets too; the detail lists and the other
// screens a report drills into are found like the rest.
TEST(ShortcutSearchOfTheModules, EveryScreenIsFoundByItsCaptionAndItsInitials) {
    TempFolder data{"kvclient-data-"};
    qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
    kv::host::TdmClient dm{fs::path(zembra::testing::TestPath("Modules"))};
    TkvFramework::InitFramework(dm.pcmmMain);
    dm.pcmmMain.LoadSysModules();
    ASSERT_EQ(dm.pcmmMain.LoadedModules().size(), 5);
    dm.FillShortcutList();
    {
        kv::host::TfmShortcuts dialog(dm);
        std::ifstream in(fs::path(zembra::testing::TestPath("Docs")) / "screens.md");
        ASSERT_TRUE(in);
        std::vector<QString> screens;
        for (std::string line; std::getline(in, line);) {
            const QStringList cells = QString::fromStdString(line).split(QLatin1Char('|'));
            if (cells.size() < 6 || !line.starts_with("| ") || cells[1].trimmed() == QStringLiteral("Screen")) continue;
            screens.push_back(cells[1].trimmed());
        }
        EXPECT_GT(screens.size(), 190u);
        // the clothing series' goods list is registered in that series only
        QStringList otherSeries;
        for (const QString& caption : screens) {
            if (!ActionRepository().FindAction(caption)) {
                otherSeries << caption;
                continue;
            }
            dialog.FilterActions(caption);
            EXPECT_TRUE(dialog.ListedCaptions().contains(caption)) << caption.toStdString() << " by its caption";
            const QString initials = kv::host::ShortcutInitials(caption).toLower();
            dialog.FilterActions(initials);
            EXPECT_TRUE(dialog.ListedCaptions().contains(caption)) << caption.toStdString() << " by " << initials.toStdString();
        }
        EXPECT_EQ(otherSeries, QStringList{QStringLiteral("服装商品信息")});
        // initials as a clerk types them, brackets and all left out
        const struct {
            const char* typed;
            const char* caption;
        } typed[] = {
            {"xstjadj", "销售统计(按单据)"},       {"xsmxcxasp", "销售明细查询(按商品)"},
            {"cgthmxcxagys", "采购退货明细查询(按供应商)"}, {"xsthmxcxazy", "销售退货明细查询(按职员)"},
            {"xsyhmxakh", "销售优惠明细(按客户)"},  {"xscbmx", "销售成本明细"},
            {"xsmxcxaspcg", "销售明细查询(按商品)(草稿)"}, {"spbzqdqcx", "商品保质期到期查询"},
        };
        for (const auto& t : typed) {
            dialog.FilterActions(QString::fromLatin1(t.typed));
            EXPECT_TRUE(dialog.ListedCaptions().contains(QString::fromUtf8(t.caption))) << t.typed;
        }
    }
    TkvFramework::Done();
}

// The guide's stock page offers every bill of the default menus' 库存管理 (above its reports), the
// opening stock aside, which is entered only before the books are opened.
TEST_F(ShortcutSearch, TheStockGuidePageOffersEveryStockBillOfTheMenus) {
    QStringList bills;
    for (const auto& menu : TkvMenuController::ParseMenus(QString::fromUtf8(kv::testsupport::kDefaultMenus))) {
        if (menu.caption != QStringLiteral("库存管理(&K)")) continue;
        std::function<bool(const QList<TkvMenuEntry>&)> walk = [&](const QList<TkvMenuEntry>& entries) {
            for (const auto& e : entries) {
                if (e.separator) return false;  // the reports follow
                if (!e.children.isEmpty()) walk(e.children);
                else if (e.action != QStringLiteral("商品期初入库单")) bills << e.action;
            }
            return true;
        };
        walk(menu.children);
    }
    ASSERT_GT(bills.size(), 10);
    QStringList offered;
    for (QToolButton* p : main->Pictures())
        if (p->parentWidget() && p->parentWidget()->parentWidget() && p->parentWidget()->parentWidget()->objectName() == QStringLiteral("tsStock"))
            offered << p->text();
    for (const QString& bill : bills) EXPECT_TRUE(offered.contains(bill)) << bill.toStdString();
    main->resize(1024, 768);
    main->show();
    main->ShowGuide();
    int stock = -1;
    for (int i = 0; i < main->nbNavigator()->count(); ++i)
        if (main->nbNavigator()->itemText(i) == QStringLiteral("库存管理")) stock = i;
    ASSERT_GE(stock, 0);
    main->nbNavigator()->setCurrentIndex(stock);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        main->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(main->nbNavigator()->currentIndex(), stock);
        Screenshot(main.get(), QStringLiteral("guide-stock-%1x%2").arg(size.width()).arg(size.height()));
        // every picture lies inside the window
        for (QToolButton* p : main->Pictures())
            if (p->isVisible()) EXPECT_TRUE(main->rect().contains(QRect(p->mapTo(main.get(), QPoint(0, 0)), p->size()))) << p->text().toStdString();
    }
}

TEST_F(ShortcutSearch, TypingAndEnterRunTheFocusedAction) {
    UserPermit().Load(0, {});  // the administrator
    MessageRecorder recorder;
    kv::host::TfmShortcuts dialog(*dm, main.get());
    dialog.show();
    QTest::keyClicks(dialog.edCommands, "kd");
    EXPECT_EQ(dialog.ListedCaptions(), (QStringList{"采购入库单", "销售出库单", "收款单", "付款单"}));
    QTest::keyClick(dialog.edCommands, Qt::Key_Down);
    Screenshot(&dialog, "shortcuts");
    QTest::keyClick(dialog.edCommands, Qt::Key_Return);
    EXPECT_EQ(ActionController().OpenActionNames(), QStringList{"销售出库单"});
    EXPECT_EQ(main->pcMain()->tabText(main->pcMain()->currentIndex()), QStringLiteral("销售出库单"));
    EXPECT_EQ(recorder.messages.size(), 0u);
}

// Ctrl+M (and Ctrl with the pad's minus) opens the search whichever tab is active, the guide or a
// screen's tab, wherever the focus is: the window sees the keys before the screen does.
TEST_F(ShortcutSearch, TheSearchKeysOpenTheSearchFromAnyTab) {
    UserPermit().Load(0, {});
    main->resize(1024, 768);
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("销售出库单")));
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("商品信息")));
    ASSERT_EQ(main->pcMain()->count(), 3);
    // the widget that has the focus on a tab, or the tab itself
    const auto focusOn = [&](int tab) {
        main->pcMain()->setCurrentIndex(tab);
        QWidget* page = main->pcMain()->currentWidget();
        QWidget* target = page;
        for (auto* w : page->findChildren<QAbstractItemView*>())
            if (w->isVisible()) {
                target = w;
                break;
            }
        target->setFocus();
        return target;
    };
    const struct {
        int tab;
        QKeyCombination key;
    } cases[] = {{0, QKeyCombination(Qt::ControlModifier, Qt::Key_M)},
                 {1, QKeyCombination(Qt::ControlModifier, Qt::Key_M)},
                 {2, QKeyCombination(Qt::ControlModifier, Qt::Key_M)},
                 {1, QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(main->pcMain()->tabText(c.tab).toStdString());
        QWidget* target = focusOn(c.tab);
        QString opened;
        QObject answer;  // the answer dies with the case when no dialog came up
        QTimer::singleShot(0, &answer, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = QString::fromLatin1(d->metaObject()->className());
                d->reject();
            }
        });
        QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(opened, QStringLiteral("kv::host::TfmShortcuts"));
    }
    EXPECT_EQ(main->pcMain()->count(), 3);
}

TEST_F(ShortcutSearch, UnknownCaptionsAndMissingRightsAreNamedInAMessage) {
    MessageRecorder recorder;
    UserPermit().Load(10106, {});  // a user without rights
    EXPECT_FALSE(ActionController().ExecuteAction(QStringLiteral("商品信息")));
    EXPECT_TRUE(recorder.HasText(QStringLiteral("您没有使用“商品信息”的权限！")));
    UserPermit().Load(0, {});
    EXPECT_FALSE(ActionController().ExecuteAction(QStringLiteral("会计科目")));
    EXPECT_TRUE(recorder.HasText(QStringLiteral("找不到功能“会计科目”，请确认提供它的模块已经安装。")));
    EXPECT_EQ(ActionController().GetActivedActionCount(), 0);
}

TEST(ClientConnection, WhichErrorsCountAsALostConnection) {
    struct Case {
        std::function<void()> raise;
        bool lost;
    };
    const std::vector<Case> cases{
        {[] { throw rm::ConnectionClosedError("the server closed the connection"); }, true},
        {[] { throw std::runtime_error("Connection Closed Gracefully."); }, true},
        {[] { throw std::runtime_error("CONNECTION CLOSED GRACEFULLY"); }, true},
        {[] { throw std::runtime_error("socket error: no connection available"); }, true},
        {[] { throw rm::RemoteException("Exception", "No Connection Available"); }, true},
        {[] { throw rm::ChannelTimeoutError("no answer within 6000 s"); }, false},
        {[] { throw rm::RemoteException("Exception", "登录密码不正确！"); }, false},
        {[] { throw std::runtime_error("数据库连接已全部占用"); }, false},
        {[] { throw std::runtime_error("grace period over"); }, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            cases[i].raise();
        } catch (const std::exception& e) {
            EXPECT_EQ(TkvFramework::IsConnectionLost(e), cases[i].lost) << e.what();
        }
    }
    EXPECT_EQ(ReconnectQuestion(), QStringLiteral("网络不稳定，与服务器连接中断，是否尝试重新连接？\r\n选<是>尝试和服务器重新连接 \r\n选<否>将会退出软件。"));
}

TEST(ClientMenus, TheMenuDocumentParsesOrIsRefusedWithItsFault) {
    const auto menus = TkvMenuController::ParseMenus(QStringLiteral(
        R"xml(<?xml version="1.0" encoding="utf-8"?><Menus><Menu Caption="基础资料(&amp;B)"><Item Caption="商品信息"/><Separator/>)xml"
        R"xml(<Menu Caption="统计"><Item Caption="销售统计" Action="销售统计(按商品)" Shortcut="Ctrl+T"/></Menu></Menu></Menus>)xml"));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].caption, QStringLiteral("基础资料(&B)"));
    ASSERT_EQ(menus[0].children.size(), 3);
    EXPECT_EQ(menus[0].children[0].action, QStringLiteral("商品信息"));  // the caption when no action is given
    EXPECT_TRUE(menus[0].children[1].separator);
    EXPECT_EQ(menus[0].children[2].children[0].action, QStringLiteral("销售统计(按商品)"));
    EXPECT_EQ(menus[0].children[2].children[0].shortcut, QStringLiteral("Ctrl+T"));
    EXPECT_TRUE(TkvMenuController::ParseMenus("").isEmpty());
    for (const char* bad : {"<Menus><Menu Caption=\"x\"><Item/></Menu></Menus>", "<Other/>", "<Menus><Menu Caption=\"x\"><Button Caption=\"y\"/></Menu></Menus>",
                            "<Menus><Menu"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TkvMenuController::ParseMenus(QString::fromUtf8(bad)), std::runtime_error);
    }
}

TEST(ClientRemoteRequest, NamesResolveInAnyCaseAndFaultsAreRefusedBeforeSending) {
    const TkvRemoteOperation op("KVSERVICE", "getmenudata");
    EXPECT_EQ(op.ServiceName(), "kvService");
    EXPECT_EQ(op.OperationName(), "GetMenuData");
    EXPECT_NO_THROW(TkvRemoteOperation("kvsystemservice", "GetPermit"));  // an array parameter
    EXPECT_NO_THROW(TkvRemoteOperation("kvService", "GetServerTime"));    // an inherited-free operation without parameters
    struct Bad {
        const char* service;
        const char* operation;
    };
    for (const Bad b : {Bad{"kvNoSuchService", "GetMenuData"}, Bad{"kvService", "NoSuchOperation"},
                        Bad{"DataAbstractService", "GetData"}, Bad{"kvService", "GetData"} /* a structure array */}) {
        SCOPED_TRACE(std::string(b.service) + "." + b.operation);
        EXPECT_THROW(TkvRemoteOperation(b.service, b.operation), TkvRemoteCallError);
    }
    // Faults in the values are refused before anything is sent: this channel fails every dispatch.
    struct NoChannel : rm::IClientChannel {
        rm::Message dispatch(rm::Message) override { throw rm::ChannelError("sent"); }
    } none;
    const TkvRemoteOperation step("kvSystemService", "GetStepId");
    EXPECT_THROW(step.Call(none, {{"ACount", rm::Variant(std::int32_t{3})}}), TkvRemoteCallError);  // no such parameter
    EXPECT_THROW(step.Call(none, {{"AStep", rm::Variant("three")}}), TkvRemoteCallError);          // not a number
    EXPECT_THROW(step.Call(none, {{"AStep", rm::Variant(std::int64_t{1} << 40)}}), TkvRemoteCallError);  // beyond Integer
    EXPECT_THROW(step.Call(none, {{"astep", rm::Variant(std::int32_t{3})}}), rm::ChannelError);    // well-formed: sent
}

} // namespace
} // namespace kvclienttest
