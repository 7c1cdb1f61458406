// A clerk's bill rights as the administrator gives them in "系统授权": the bill screens offer every
// right a bill asks, a save writes the one right that was changed and no option, and posting and
// red-word granted or refused there are what the clerk's next login allows and the server takes.
// The editor is kvSystem's screen: opened by its caption and reached by the names of its parts.
#include "BillFixture.hpp"

#include <QListWidget>
#include <QTableWidget>

namespace {

using namespace kvbilltest;
using kv::baseforms::TkvActionForm;

constexpr std::int64_t kSaleClerk = 10102;                       // 李娜
constexpr std::int64_t kPasswordScreen = 0x552CB00E00FFC2E0;     // "修改密码"
constexpr std::int64_t kSaleScreen = 0x14EFB33201049FD0;         // "销售出库单"
constexpr std::int64_t kPurchaseScreen = 0x5A7D446001049F8C;     // "采购入库单"
constexpr int kSystemGroup = 0, kPurchaseGroup = 2, kSaleGroup = 3;

class BillRights : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        controller->RegisterModuleActions();  // kvSystem's screens, the rights editor among them
    }
    // The user's rights as they act: action → flags, actions without a row or with flags 0 left out.
    std::map<std::string, std::string> Rights(std::int64_t user) {
        std::map<std::string, std::string> out;
        for (const auto& r : Sql("SELECT ACTIONID || '=' || PERMITFLAGS FROM PERMIT WHERE USER_ID = " + std::to_string(user) +
                                 " AND PERMITFLAGS <> 0")) {
            const auto at = r.find('=');
            out[r.substr(0, at)] = r.substr(at + 1);
        }
        return out;
    }
    // The administrator's rights editor on the user, the group on show.
    TkvActionForm* Editor(std::int64_t user, int group) {
        LoginAs("0", "admin");
        auto* editor = Open<TkvActionForm>("系统授权");
        if (!editor || !LocateUser(editor, user)) return nullptr;
        Groups(editor)->setCurrentRow(group);
        return editor;
    }
    static QTableWidget* PermitGrid(TkvActionForm* editor) { return editor->findChild<QTableWidget*>(QStringLiteral("cvPermit_New")); }
    static QListWidget* Groups(TkvActionForm* editor) { return editor->findChild<QListWidget*>(QStringLiteral("lbPermitType")); }
    // The user's row made current in the editor's user list (by his code), which loads his rights.
    bool LocateUser(TkvActionForm* editor, std::int64_t user) {
        auto* users = editor->findChild<QTableWidget*>(QStringLiteral("grdUsers"));
        const QString code = QString::fromStdString(One("SELECT CODE_ FROM EMPLOYEES WHERE ID_ = " + std::to_string(user)));
        for (int r = 0; users && r < users->rowCount(); ++r)
            if (users->item(r, 0)->text() == code) {
                users->setCurrentCell(r, 0);
                return true;
            }
        return false;
    }
    // The check cell of the action's row under the permit type's column; nullptr when absent.
    static QTableWidgetItem* PermitCell(TkvActionForm* editor, std::int64_t action, int type) {
        auto* grid = PermitGrid(editor);
        int column = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c) && grid->horizontalHeaderItem(c)->text() == PermitTypeCaption(type)) column = c;
        for (int r = 0; column >= 0 && r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == QString::number(action)) return grid->item(r, column);
        return nullptr;
    }
    static void Tick(TkvActionForm* editor, std::int64_t action, int type, bool on) {
        auto* cell = PermitCell(editor, action, type);
        ASSERT_NE(cell, nullptr) << action << " type " << type;
        ASSERT_TRUE(cell->flags() & Qt::ItemIsUserCheckable) << action << " type " << type;
        cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // "保存" clicked: true when it went through, nothing refused and nothing said but "保存成功！"
    // (LastTip holds what was).
    bool Save(TkvActionForm* editor) {
        auto* save = editor->GetNamedAction(QStringLiteral("actSave"));
        if (!save) return false;
        const auto said = dialogs.tips.size();
        const QString refusal = RefusalOf([&] { save->trigger(); });
        if (!refusal.isEmpty()) dialogs.tips << refusal;
        return dialogs.tips.size() == said + 1 && dialogs.tips.last() == QStringLiteral("保存成功！");
    }
    static bool Enabled(TfmBillWithGoodsActionForm* form, const char* command) {
        form->UpdateActions();
        return form->CommandAction(command) && form->CommandAction(command)->isEnabled();
    }
    // A new bill of one goods, saved through the screen's own command; its id.
    std::int64_t SavedBill(TfmBillWithGoodsActionForm* form, std::int64_t partner) {
        EXPECT_TRUE(Enabled(form, "actNewBill"));
        form->Run("actNewBill");
        auto& e = form->Engine();
        e.SetHeader("PARTNER_ID", partner);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        const int row = e.AddGoods({SaleGoods(1).front().Id});
        e.SetLine(row, "QTY", billmath::Num(1.0));
        if (partner == kSupplier) e.SetLine(row, "PRICE", billmath::Num(3.0));
        EXPECT_TRUE(Enabled(form, "actSave"));
        form->Run("actSave");
        EXPECT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        return e.BillId();
    }
    std::string Status(std::int64_t bill) { return One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(bill)); }
};

TEST_F(BillRights, AClerkGrantedThePasswordChangeStillMakesPostsAndReversesHisBills) {
    const auto before = Rights(kSaleClerk);
    ASSERT_EQ(before.at(std::to_string(kSaleScreen)), "-1");
    auto* editor = Editor(kSaleClerk, kSaleGroup);
    ASSERT_NE(editor, nullptr) << dialogs.LastTip().toStdString();
    // a bill screen offers every right a bill asks, all of them the clerk's
    QStringList headers;
    for (int c = 3; c < PermitGrid(editor)->columnCount(); ++c) headers << PermitGrid(editor)->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"使用", "新建", "修改", "删除", "打印", "打印预览", "审核", "红冲", "快速导出", "查看凭证"}));
    for (int type : kBillPermitTypes) EXPECT_EQ(PermitCell(editor, kSaleScreen, type)->checkState(), Qt::Checked) << type;
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        editor->resize(size - QSize(0, 120));
        Screenshot(editor, QStringLiteral("kvBillActions-rights-sale-group-%1").arg(size.width()));
    }
    Groups(editor)->setCurrentRow(kSystemGroup);
    Tick(editor, kPasswordScreen, ptOpen, true);
    ASSERT_TRUE(Save(editor)) << dialogs.LastTip().toStdString();

    // the one right changed, no option written
    auto expected = before;
    expected[std::to_string(kPasswordScreen)] = "1";
    EXPECT_EQ(Rights(kSaleClerk), expected);
    EXPECT_EQ(One("SELECT COUNT(*) FROM USERPERMIT WHERE USERID = " + std::to_string(kSaleClerk)), "0");

    LoginAs("10102", "123456");
    EXPECT_TRUE(UserPermit().HasPermit(kPasswordScreen, ptOpen));
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_NE(sale, nullptr) << dialogs.LastTip().toStdString();
    const std::int64_t bill = SavedBill(sale, kCustomer);
    ASSERT_TRUE(Enabled(sale, "actAudit"));
    sale->Run("actAudit");
    EXPECT_EQ(Status(bill), "1") << dialogs.LastTip().toStdString();
    ASSERT_TRUE(Enabled(sale, "actRedWord"));
    sale->Run("actRedWord");
    EXPECT_EQ(Status(bill), "2") << dialogs.LastTip().toStdString();
}

TEST_F(BillRights, PostingAndRedWordAreGrantedAndRefusedPerBillScreenFromTheEditor) {
    auto* editor = Editor(kSaleClerk, kSaleGroup);
    ASSERT_NE(editor, nullptr) << dialogs.LastTip().toStdString();
    Tick(editor, kSaleScreen, ptPost, false);
    Groups(editor)->setCurrentRow(kPurchaseGroup);
    Tick(editor, kPurchaseScreen, ptRedWord, false);
    ASSERT_TRUE(Save(editor)) << dialogs.LastTip().toStdString();
    // only the two bits go; the bits the editor does not show stay as stored
    EXPECT_EQ(Rights(kSaleClerk).at(std::to_string(kSaleScreen)), std::to_string(~(std::int64_t(1) << ptPost)));
    EXPECT_EQ(Rights(kSaleClerk).at(std::to_string(kPurchaseScreen)), std::to_string(~(std::int64_t(1) << ptRedWord)));

    LoginAs("10102", "123456");
    auto* sale = OpenBillScreen("销售出库单");
    ASSERT_NE(sale, nullptr);
    const std::int64_t draft = SavedBill(sale, kCustomer);
    EXPECT_FALSE(Enabled(sale, "actAudit"));
    // the server refuses it too, whatever the screen shows
    EXPECT_EQ(RefusalOf([&] { sale->Engine().PostBill(); }), QStringLiteral("您没有此单据的审核权限！"));
    EXPECT_EQ(Status(draft), "0");
    auto* purchase = OpenBillScreen("采购入库单");
    ASSERT_NE(purchase, nullptr);
    const std::int64_t received = SavedBill(purchase, kSupplier);
    ASSERT_TRUE(Enabled(purchase, "actAudit"));
    purchase->Run("actAudit");
    EXPECT_EQ(Status(received), "1") << dialogs.LastTip().toStdString();
    EXPECT_FALSE(Enabled(purchase, "actRedWord"));
    EXPECT_EQ(RefusalOf([&] { purchase->Engine().RedWordBill(); }), QStringLiteral("您没有此单据的红冲权限！"));
    EXPECT_EQ(Status(received), "1");

    // granted again, posting takes effect at the next login
    editor = Editor(kSaleClerk, kSaleGroup);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(PermitCell(editor, kSaleScreen, ptPost)->checkState(), Qt::Unchecked);
    Tick(editor, kSaleScreen, ptPost, true);
    ASSERT_TRUE(Save(editor)) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Rights(kSaleClerk).at(std::to_string(kSaleScreen)), "-1");
    LoginAs("10102", "123456");
    sale = OpenBillScreen("销售出库单");
    ASSERT_NE(sale, nullptr);
    sale->OpenBill(draft);
    ASSERT_TRUE(Enabled(sale, "actAudit"));
    sale->Run("actAudit");
    EXPECT_EQ(Status(draft), "1") << dialogs.LastTip().toStdString();
}

} // namespace
