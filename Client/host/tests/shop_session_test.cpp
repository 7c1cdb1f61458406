// A user works in the shop he chooses at login. kvClient over the five built modules, against a demo
// server beside which stands the branch "城东分店" made as the server's tests make it (its shop, its
// department, its storehouse "分店仓" and its clerk; what else a shop needs the database gives it),
// with a till and a posted purchase of its own. The branch's clerk is offered his shop alone at
// login and works in it: a receipt into the branch's cash account, a sale and a till line at the
// branch's prices, the branch's tills alone. The administrator chooses the branch in the login
// dialog and sees its stock. Each case is checked against plain SQL.
#include "ClientFixture.hpp"

#include "fuActionForm.hpp"
#include "fuBillWithGoods.hpp"
#include "fuQueryAction.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/BillHandler.hpp"

#include "zembra/db/query_text.hpp"
#include "zembra/fb/fb.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <fstream>

namespace kvclienttest {
namespace {

constexpr std::int64_t kBranch = 7, kBranchStore = 17301, kBranchClerk = 17101, kBranchTill = 17951, kMainTill = 10951;
constexpr std::int64_t kCustomer = 10502, kWalkIn = 10516;

// The till as set up on the clerk's machine (Config/kvRetail.xml): the branch's storehouse, the
// walk-in customer, himself, cash and card, and the terminal given.
void SetUpBranchTill(const fs::path& dataFolder, std::int64_t pos) {
    fs::create_directories(dataFolder / "Config");
    std::ofstream(dataFolder / "Config" / "kvRetail.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RetailConfig><RetailConfig>"
        << "<DefaultStorehouseId>" << kBranchStore << "</DefaultStorehouseId><DefaultPartnerId>" << kWalkIn << "</DefaultPartnerId>"
        << "<DefaultOperatorId>" << kBranchClerk << "</DefaultOperatorId><DefaultCashPaymentTypeId>1</DefaultCashPaymentTypeId>"
        << "<DefaultCardPaymentTypeId>2</DefaultCardPaymentTypeId><PosId>" << pos << "</PosId>"
        << "</RetailConfig></RetailConfig>\n";
}

// A picture of the login dialog as the screen shows it: over the main window at that size, the shop
// list open under its field.
void ShotOfLogin(QWidget* main, kv::host::TfmLogin* dialog, int width, const QString& name) {
    if (main) main->resize(width, 768);
    dialog->cbShop->showPopup();
    QCoreApplication::processEvents();
    QImage screen = main ? main->grab().toImage() : QImage(width, 768, QImage::Format_RGB32);
    if (!main) screen.fill(Qt::darkGray);
    QPainter painter(&screen);
    const QPoint at((width - dialog->width()) / 2, (768 - dialog->height()) / 2);
    painter.drawPixmap(at, dialog->grab());
    if (QWidget* list = dialog->cbShop->view()->window(); list && list->isVisible())
        painter.drawPixmap(at + dialog->cbShop->mapTo(dialog, QPoint(0, dialog->cbShop->height())), list->grab());
    painter.end();
    QDir().mkpath(zembra::testing::TestPath("Screenshots"));
    screen.save(QString(zembra::testing::TestPath("Screenshots")) + "/" + name + QStringLiteral("-%1.png").arg(width));
}

// The modal dialog of that name, once it is up, handed to `answer` from the event loop.
class ModalAnswer : public QObject {
public:
    ModalAnswer(QString name, std::function<void(QDialog*)> answer) : name_(std::move(name)), answer_(std::move(answer)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!top || top->objectName() != name_ || top == answered_) return;
            answered_ = top;
            answer_(top);
        });
        timer_.start();
    }

private:
    QString name_;
    std::function<void(QDialog*)> answer_;
    QPointer<QDialog> answered_;
    QTimer timer_;
};

// One demo server with the branch and one kvClient for the suite; each test logs in through the
// login dialog ("注销用户" after the first), as users change places at one machine.
class ShopSession : public ::testing::Test {
protected:
    struct Shared {
        DemoClientEnvironment env;
        std::unique_ptr<kv::host::TkvClientApp> app;
    };
    static void SetUpTestSuite() {
        shared_ = std::make_unique<Shared>();
        auto att = shared_->env.server.Attach();
        AddBranchShop(att);
    }
    static void TearDownTestSuite() { shared_.reset(); }

    // Logs in through the dialog as the step says; the driver tells what the dialog offered.
    void LogIn(LoginDriver& login) {
        Shared& s = *shared_;
        if (!s.app) {
            kv::host::TkvClientOptions options = s.env.Options();
            options.moduleFolder = fs::path(zembra::testing::TestPath("Modules"));
            s.app = std::make_unique<kv::host::TkvClientApp>(options);
            ASSERT_TRUE(s.app->Start());
            s.app->fmMain()->SetAskBeforeClosing(false);
        } else {
            ActionController().CloseAll(false);
            s.app->fmMain()->Logout();
        }
        ASSERT_EQ(login.Done(), 1u);
    }
    // Each row of a plain read, its columns joined by '|'.
    std::vector<std::string> Sql(const std::string& sql) {
        auto att = shared_->env.server.Attach();
        std::vector<std::string> out;
        for (const auto& row : zembra::db::queryRows(att, sql)) {
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c) line += (c ? "|" : "") + row[c];
            out.push_back(line);
        }
        return out;
    }
    std::string One(const std::string& sql) {
        auto att = shared_->env.server.Attach();
        return kv::testsupport::FirstValue(att, sql);
    }
    // The names of the shops the rule lets the user act for when his session is in `shop`.
    QStringList ShopsOf(std::int64_t user, std::int64_t shop) {
        QStringList names;
        for (const auto& n : Sql("SELECT NAME_ FROM SHOP WHERE F_USER_MAY_ACT_FOR_SHOP(" + std::to_string(user) + ", " + std::to_string(shop) +
                                 ", ID_) = 1 ORDER BY IIF(ID_ = " + std::to_string(shop) + ", 0, 1), ID_"))
            names << QString::fromStdString(n);
        return names;
    }
    // Opens a screen from its caption, shown at 1024x768; its form.
    template <class Form>
    Form* Open(const QString& caption) {
        if (!ActionController().ExecuteAction(caption)) return nullptr;
        auto* action = ActionController().OpenAction(caption);
        auto* form = action ? dynamic_cast<Form*>(action->Form()) : nullptr;
        if (form) {
            form->resize(1024, 768);
            form->show();
            QCoreApplication::processEvents();
        }
        return form;
    }
    // Gives each price of a goods in the branch's price lists its own value, none of the main shop's,
    // as the branch sets its prices.
    void PriceInTheBranch(std::int64_t goods, double price) {
        auto att = shared_->env.server.Attach();
        att.executeImmediate("UPDATE GOODSPRICES SET PRICE = " + std::to_string(price) + " WHERE SHOPID = 7 AND GOODSID = " + std::to_string(goods));
    }
    // A goods the branch holds (the purchase of AddBranchShop), with a code that finds it alone.
    std::int64_t BranchGoods() {
        return std::stoll(One("SELECT FIRST 1 G.ID_ FROM GOODS G JOIN STOCK S ON S.GOODSID = G.ID_ AND S.STOREHOUSE_ID = 17301 "
                              "WHERE G.ID_ = G.BASEGOODSID AND G.SEQUENCEMANAGE = 0 AND S.QTY > 0 AND NOT EXISTS (SELECT 1 FROM GOODS H "
                              "WHERE H.ID_ <> G.ID_ AND (H.CODE_ = G.CODE_ OR H.BARCODE = G.CODE_)) ORDER BY G.ID_"));
    }
    static inline std::unique_ptr<Shared> shared_;
    MessageRecorder messages;
};

QString Tips(const MessageRecorder& m) {
    QStringList texts;
    for (const auto& message : m.messages) texts << message.text;
    return texts.join(QStringLiteral("；"));
}

// The branch's clerk: the login offers his shop alone and he works in it. His receipt goes into the
// branch's own cash account 1001, his sale line opens at the branch's price, his till offers the
// branch's tills alone (the one his machine was set up with, the main shop's, sends him to the
// settings) and its line reads the branch's price.
TEST_F(ShopSession, TheBranchsClerkWorksInHisShopAtItsPricesAndTills) {
    SetUpBranchTill(shared_->env.data.Path(), kMainTill);
    LoginDriver login({{QStringLiteral("123456"), false, QString::number(kBranchClerk), QStringLiteral("城东分店")}});
    ASSERT_NO_FATAL_FAILURE(LogIn(login));
    EXPECT_EQ(login.offered, ShopsOf(kBranchClerk, kBranch));
    EXPECT_EQ(login.offered, QStringList{QStringLiteral("城东分店")});
    ASSERT_EQ(ClientConfig().ShopId, kBranch);
    EXPECT_EQ(shared_->app->fmMain()->StatusItem("Shop")->text(), QStringLiteral("门店：城东分店"));

    // a receipt into his cash account: "1001" typed finds the branch's own
    const std::string cash = One("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1001' AND SHOP_ID = 7");
    ASSERT_NE(cash, "<null>") << "the branch has no cash account 1001";
    auto* receipt = Open<kv::billactions::TfmBillWithGoodsActionForm>(QStringLiteral("收款单"));
    ASSERT_TRUE(receipt) << Tips(messages).toStdString();
    QApplication::setActiveWindow(receipt);
    auto& r = receipt->Engine();
    r.SetHeader("PARTNER_ID", kCustomer);
    QCoreApplication::processEvents();
    auto* grid = receipt->GetDetailGrid();
    auto* lines = receipt->Lines();
    grid->setFocus();
    grid->setCurrentIndex(lines->index(0, lines->ColumnOf(QStringLiteral("ACCOUNT_ID"))));
    for (const QChar c : QStringLiteral("1001")) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return grid->currentIndex().column() == lines->ColumnOf(QStringLiteral("TOTALMONEY")); }))
        << Tips(messages).toStdString();
    ASSERT_EQ(r.LineCount(), 1) << Tips(messages).toStdString();
    EXPECT_EQ(std::to_string(r.Line(0, "ACCOUNT_ID").asInt64()), cash);
    for (const QChar c : QStringLiteral("60")) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    receipt->Run("actSave");
    ASSERT_EQ(r.State(), kv::client::TkvBillState::Saved) << Tips(messages).toStdString();
    receipt->Run("actAudit");
    ASSERT_EQ(r.State(), kv::client::TkvBillState::Posted) << Tips(messages).toStdString();
    const std::string bill = std::to_string(r.BillId());
    EXPECT_EQ(One("SELECT SRCSHOP_ID || '|' || BILLSTATUS FROM BILL WHERE ID_ = " + bill), "7|1");
    EXPECT_EQ(Sql("SELECT ACCOUNT_ID || '|' || TOTALMONEY FROM BILLDETAIL WHERE BILL_ID = " + bill),
              std::vector<std::string>{cash + "|60.0000"});
    EXPECT_EQ(One("SELECT SUM(DEBIT - CREDIT) FROM CREDENCE WHERE BILL_ID = " + bill + " AND ACCOUNT_ID = " + cash), "60.0000");
    ActionController().CloseAll(false);

    // a sale: the line opens at the branch's price
    const std::int64_t goods = BranchGoods();
    PriceInTheBranch(goods, 12.34);
    auto* sale = Open<kv::billactions::TfmBillWithGoodsActionForm>(QStringLiteral("销售出库单"));
    ASSERT_TRUE(sale) << Tips(messages).toStdString();
    auto& e = sale->Engine();
    e.SetHeader("PARTNER_ID", kCustomer);
    e.SetHeader("DESTSTOREHOUSE_ID", kBranchStore);
    e.AddGoods({goods});
    QCoreApplication::processEvents();
    ASSERT_EQ(e.LineCount(), 1) << Tips(messages).toStdString();
    EXPECT_NEAR(e.Line(0, "PRICE").asDouble(), 12.34, 1e-9);
    EXPECT_EQ(sale->Lines()->index(0, sale->Lines()->ColumnOf(QStringLiteral("PRICE"))).data().toString(), QStringLiteral("12.34"));
    sale->Run("actSave");
    ASSERT_EQ(e.State(), kv::client::TkvBillState::Saved) << Tips(messages).toStdString();
    EXPECT_EQ(Sql("SELECT GOODS_ID || '|' || PRICE FROM BILLDETAIL WHERE BILL_ID = " + std::to_string(e.BillId())),
              std::vector<std::string>{std::to_string(goods) + "|12.3400"});
    EXPECT_EQ(One("SELECT SRCSHOP_ID FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "7");
    ActionController().CloseAll(false);

    // the till: set up with the main shop's terminal, it sends him to the settings, whose 当前POS
    // offers the branch's tills alone
    QStringList tills;
    ModalAnswer setup(QStringLiteral("TfmRetailSetup"), [&tills](QDialog* d) {
        auto* pos = d->findChild<QComboBox*>(QStringLiteral("cbCurrentPos"));
        for (int i = 0; pos && i < pos->count(); ++i) tills << pos->itemText(i);
        Screenshot(d, QStringLiteral("till-setup-branch-clerk"));
        d->reject();
    });
    messages.messages.clear();
    ActionController().ExecuteAction(QStringLiteral("零售单"));
    EXPECT_TRUE(messages.HasText(QStringLiteral("零售配置中指定的POS机不属于当前门店，请重新配置！"))) << Tips(messages).toStdString();
    QStringList branchTills;
    for (const auto& n : Sql("SELECT NAME_ FROM POS WHERE COALESCE(NULLIF(SHOP_ID, 0), 2) = 7 ORDER BY ID_")) branchTills << QString::fromStdString(n);
    EXPECT_EQ(tills, branchTills);
    EXPECT_EQ(tills, QStringList{QStringLiteral("分店收银台")});
    ActionController().CloseAll(false);

    // set up with the branch's terminal, the till opens and its line reads the branch's price
    SetUpBranchTill(shared_->env.data.Path(), kBranchTill);
    ASSERT_TRUE(ActionController().ExecuteAction(QStringLiteral("零售单"))) << Tips(messages).toStdString();
    auto* action = ActionController().OpenAction(QStringLiteral("零售单"));
    ASSERT_TRUE(action && action->Form()) << Tips(messages).toStdString();
    QWidget* till = action->Form();
    till->resize(1024, 768);
    till->show();
    auto* input = till->findChild<QLineEdit*>(QStringLiteral("edInput"));
    auto* tillLines = till->findChild<QTableView*>(QStringLiteral("cvRetail"));
    ASSERT_TRUE(input && tillLines);
    QTest::keyClicks(input, QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = " + std::to_string(goods))));
    QTest::keyClick(input, Qt::Key_Return);
    auto* model = tillLines->model();
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() >= 1; })) << Tips(messages).toStdString();
    int priceColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("价格")) priceColumn = c;
    ASSERT_GE(priceColumn, 0);
    const double branchPrice = std::stod(One("SELECT FIRST 1 PRICE FROM GOODSPRICES WHERE SHOPID = 7 AND GOODSID = " + std::to_string(goods)));
    EXPECT_EQ(model->index(0, priceColumn).data().toString(), QString::number(branchPrice, 'f', 2));
    ActionController().CloseAll(false);
}

// The administrator chooses the branch in the login dialog (every shop offered) and works in it:
// the status bar names it, 库存数量查询 offers 分店仓 and shows what it holds. Logging out and
// cancelling the login brings his session back in the branch.
TEST_F(ShopSession, TheAdministratorChoosesTheBranchAndSeesItsStock) {
    LoginDriver login({{QStringLiteral("admin"), false, QStringLiteral("0"), QStringLiteral("城东分店")}});
    login.onShopPicked = [](kv::host::TfmLogin* dialog) {
        for (const int width : {1024, 1366})
            ShotOfLogin(shared_->app ? shared_->app->fmMain() : nullptr, dialog, width, QStringLiteral("login-shop-picker"));
    };
    ASSERT_NO_FATAL_FAILURE(LogIn(login));
    EXPECT_EQ(login.offered, ShopsOf(0, 2));
    EXPECT_EQ(login.offered, (QStringList{QStringLiteral("鑫源商贸总店"), QStringLiteral("城东分店")}));
    ASSERT_EQ(ClientConfig().ShopId, kBranch);
    EXPECT_EQ(shared_->app->fmMain()->StatusItem("Shop")->text(), QStringLiteral("门店：城东分店"));

    auto* stock = Open<kv::queries::TfmTreeQuery>(QStringLiteral("库存数量查询"));
    ASSERT_TRUE(stock) << Tips(messages).toStdString();
    auto* store = stock->LookupEdit(QStringLiteral("edStoreHouse"));
    ASSERT_TRUE(store);
    bool offered = false;
    for (const auto& item : store->Items()) offered |= item.Id == kBranchStore && item.Offered;
    EXPECT_TRUE(offered) << "分店仓 is not offered";
    store->SetValue(kBranchStore);
    stock->SetLineMode(1);
    ASSERT_TRUE(stock->RunQuery()) << Tips(messages).toStdString();
    std::map<std::int64_t, double> shown;
    auto& ds = stock->Rows();
    const int type = ds.fieldIndex("ISTYPE"), id = ds.fieldIndex("OBJECTID"), qty = ds.fieldIndex("ASTOCK_COUNT");
    ASSERT_TRUE(type >= 0 && id >= 0 && qty >= 0);
    for (std::size_t row = 0; row < ds.recordCount(); ++row) {
        const auto& v = ds.visibleRow(row).values;
        if (v[static_cast<std::size_t>(type)].asString() == "类") continue;
        const double q = v[static_cast<std::size_t>(qty)].isNull() ? 0 : v[static_cast<std::size_t>(qty)].asDouble();
        if (q != 0) shown[v[static_cast<std::size_t>(id)].asInt64()] = q;
    }
    std::map<std::int64_t, double> held;
    for (const auto& row : Sql("SELECT GOODSID, SUM(QTY) FROM STOCK WHERE STOREHOUSE_ID = 17301 GROUP BY GOODSID HAVING SUM(QTY) <> 0")) {
        const auto bar = row.find('|');
        held[std::stoll(row.substr(0, bar))] = std::stod(row.substr(bar + 1));
    }
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(shown, held);
    Screenshot(stock, QStringLiteral("stock-report-administrator-in-branch"));
    ActionController().CloseAll(false);

    // logged out and the login cancelled: the session comes back in the branch
    LoginDriver cancel({{QString(), true}});
    shared_->app->fmMain()->Logout();
    ASSERT_EQ(cancel.Done(), 1u);
    EXPECT_TRUE(LoginObject().LoggedIn());
    EXPECT_EQ(ClientConfig().ShopId, kBranch);
    EXPECT_EQ(LoginObject().GetLoginInfo().ShopName, QStringLiteral("城东分店"));
}

} // namespace
} // namespace kvclienttest
