// "往来单位": a partner made with its money before the books open, the editor's refusals, copy and
// new, delete refused for money in another shop, and the list the server limits for a clerk.
#include "BaseInfoFixture.hpp"

#include "fuPartner.hpp"
#include "SmsGatewayStandIn.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "kv/client/BaseInfoEdit.hpp"
#include "zembra/data/stream.hpp"

namespace kvbaseinfotest {
namespace {

constexpr std::int64_t kCustomers = 10401;  // 客户
constexpr std::int64_t kSuppliers = 10402;  // 供应商

// Fixture for the partner tests. It adds the shop number as text, two shortcuts for the form's
// line edits, and otherwise relies on the client and demo data that BaseInfoClient prepares.
class Partners : public BaseInfoClient {
protected:
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here; otherwise the shop would be read from a client that may not have started.
    void SetUp() override {
        BaseInfoClient::SetUp();
        if (HasFatalFailure()) return;
        shop = std::to_string(ClientConfig().ShopId);
    }
    // Finds a control by its form name. The cast gives null when the control is no line edit, and
    // the callers use the result at once, so a wrong name ends the test program instead of failing
    // one check.
    static QLineEdit* Line(TfmBaseInfoEdit& form, const char* name) { return qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(name))); }
    // QLineEdit emits editingFinished when a user leaves the box or presses Enter, not on setText.
    // The signal is therefore sent by hand, so that handlers which round, check or copy the typed
    // value run. Plain setText is enough where a test needs the text change alone.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setText(text);
        emit edit->editingFinished();
    }
    std::string shop;
};

// Follows one partner from the editor through the tables to the server's balance, then opens it
// again with the books open. The state of the books has to be set before each editor opens, since
// the enabled boxes are checked on the freshly opened form.
TEST_F(Partners, APartnerMadeBeforeTheBooksOpenKeepsItsOpeningReceivableInItsBalance) {
    BooksOpen(false);
    // The price name is taken from the data, so the test depends on there being one, not on its
    // number. With an empty table at(0) throws.
    const auto priceId = Sql("SELECT FIRST 1 ID_ FROM PRICENAMES ORDER BY ID_").at(0);
    TkvPartnerEditor editor;
    editor.ClassPreset = kCustomers;
    auto& form = dynamic_cast<TfmPartnerEdit&>(editor.Open(-1));
    form.show();
    EXPECT_TRUE(form.edIniReceive->isEnabled());
    // The running receivable is locked even before the books open; the opening amount is the one
    // that can be typed.
    EXPECT_FALSE(form.edReceive->isEnabled());
    // No editingFinished is sent here: the pinyin code must follow from the text change alone,
    // 新华书店 giving XHSD.
    Line(form, "edFullName")->setText(QStringLiteral("新华书店"));
    EXPECT_EQ(Line(form, "edPYCOde")->text(), QStringLiteral("XHSD"));
    Line(form, "edCode")->setText(QStringLiteral("K900"));
    Line(form, "edMobile")->setText(QStringLiteral("13912345678"));
    // findData returns -1 for an id the combo doesn't hold, which would leave it without a
    // selection; the SALEPRICEID compared below would then show it.
    form.edSaleSolution->setCurrentIndex(form.edSaleSolution->findData(QVariant::fromValue<qlonglong>(std::stoll(priceId))));
    Type(form.edIniReceive, QStringLiteral("500"));
    Type(form.edMaxReceive, QStringLiteral("8000"));
    Type(form.edReceiveLimitDays, QStringLiteral("30"));
    Shots(&form, QStringLiteral("kvBaseInfo-partner-editor"));
    // The new record has its id before it is saved. It is kept now because the queries below and
    // the second editor look the partner up by it.
    const std::string id = std::to_string(editor.Table().value("ID_").asInt64());
    form.actSaveAndClose->trigger();
    ASSERT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    // Sql gives one string per row with the columns joined by "|", so comparing with a one-element
    // vector also proves that there is exactly one row.
    EXPECT_EQ(Sql("SELECT NAME_, PY_, CODE_, PARTNERCLASS_ID, MOBILPHONE, MAKERID FROM PARTNER WHERE ID_ = " + id),
              std::vector<std::string>{"新华书店|XHSD|K900|10401|13912345678|0"});
    // The cast fixes two decimals, so the typed 500 reads back as 500.00. There must be a single
    // row of terms, for this shop, and the discount that was not chosen stays null rather than 0.
    EXPECT_EQ(Sql("SELECT SHOP_ID, CAST(INIRECIEVE AS NUMERIC(18,2)), CAST(INIPAY AS NUMERIC(18,2)), CAST(MAXRECIEVE AS NUMERIC(18,2)), "
                  "RECIEVELIMITDAYS, SALEPRICEID, SALEDISCID FROM PARTNERFINACIAL WHERE PARTNER_ID = " + id),
              std::vector<std::string>{shop + "|500.00|0.00|8000.00|30|" + priceId + "|<null>"});
    // the partner's balance as the server gives it, and the receivables account's opening
    const auto balance = zembra::data::readDatasets(ServiceProxy().GetBaseInfoService().GetPartnerFinancialData(std::stoll(id), -1));
    ASSERT_FALSE(balance.empty());
    ASSERT_EQ(balance[0].recordCount(), 1u);
    EXPECT_EQ(balance[0].value("INIRECIEVE").asDouble(), 500.0);
    // The account is compared with the sum over the shop's partners, not with 500, because other
    // partners may already have openings of their own.
    EXPECT_EQ(Sql("SELECT CAST(INIDEBIT AS NUMERIC(18,2)) FROM ACCOUNT WHERE CODE_ = '1131' AND SHOP_ID = " + shop),
              Sql("SELECT CAST(SUM(INIRECIEVE) AS NUMERIC(18,2)) FROM PARTNERFINACIAL WHERE SHOP_ID = " + shop));

    // once the books are open, the opening amounts are no longer typed
    BooksOpen(true);
    TkvPartnerEditor later;
    auto& again = dynamic_cast<TfmPartnerEdit&>(later.Open(std::stoll(id)));
    EXPECT_FALSE(again.edIniReceive->isEnabled());
    // The locked box still has to show the stored amount, now formatted: 500 was typed, 500.00 is
    // read.
    EXPECT_EQ(again.edIniReceive->text(), QStringLiteral("500.00"));
    EXPECT_EQ(again.edSaleSolution->currentData().toLongLong(), std::stoll(priceId));
}

// Runs six refused saves, each in a new editor, then one accepted save and a copy of it. The code
// S-77 can be used again and again because none of the refused records reaches the table.
TEST_F(Partners, TheEditorRefusesMissingFieldsNegativeTermsAndLimits) {
    // One refusal: the tip expected, and the change that spoils an otherwise complete form.
    struct Case {
        const char* message;
        std::function<void(TfmPartnerEdit&)> make;
    };
    // Each entry breaks one field. A name of a single blank must count as missing, and the last
    // entry relies on the demo data already holding a partner of that name.
    const Case cases[] = {
        {"请输入单位名称!", [](TfmPartnerEdit& f) { Line(f, "edFullName")->setText(QStringLiteral(" ")); }},
        {"请输入拼音码!", [](TfmPartnerEdit& f) { Line(f, "edPYCOde")->clear(); }},
        {"请选择单位类别!", [](TfmPartnerEdit& f) { qobject_cast<TdgBaseInfoEdit*>(f.Control(QStringLiteral("edPartnerClass")))->SetValue(std::nullopt); }},
        {"默认收款期限不能输入小于“0”的值！", [](TfmPartnerEdit& f) { f.edReceiveLimitDays->setText(QStringLiteral("-5")); }},
        {"默认付款期限不能输入小于“0”的值！", [](TfmPartnerEdit& f) { f.edPayDays->setText(QStringLiteral("-1")); }},
        {"系统不允许设置重复的名称，请刷新后检查！", [](TfmPartnerEdit& f) { Line(f, "edFullName")->setText(QStringLiteral("华东食品批发有限公司")); }},
    };
    const auto before = Sql("SELECT COUNT(*) FROM PARTNER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Old tips are dropped so that the last one can be blamed on this case.
        dialogs.tips.clear();
        TkvPartnerEditor editor;
        editor.ClassPreset = kSuppliers;
        auto& form = dynamic_cast<TfmPartnerEdit&>(editor.Open(-1));
        Line(form, "edFullName")->setText(QStringLiteral("某供应商"));
        Line(form, "edCode")->setText(QStringLiteral("S-77"));
        // Runs after the valid fields are filled, because setting the name also fills the pinyin
        // code: clearing that code earlier would be undone.
        c.make(form);
        form.actSave->trigger();
        // Fatal, since last() may not be called on an empty list.
        ASSERT_FALSE(dialogs.tips.isEmpty());
        EXPECT_EQ(dialogs.tips.last(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PARTNER"), before);

    // a negative credit limit is refused as it is typed; 0 (no limit) and an empty term are taken
    dialogs.tips.clear();
    TkvPartnerEditor editor;
    editor.ClassPreset = kSuppliers;
    auto& form = dynamic_cast<TfmPartnerEdit&>(editor.Open(-1));
    Line(form, "edFullName")->setText(QStringLiteral("某供应商"));
    Line(form, "edCode")->setText(QStringLiteral("S-77"));
    // No save has been triggered when the tip is read, so it can only come from the
    // editingFinished that Type sends.
    Type(form.edMaxPay, QStringLiteral("-1"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("应付信用额度不能小于0！"));
    Type(form.edMaxPay, QStringLiteral("0"));
    form.edPayDays->clear();
    form.actSave->trigger();
    // actSave is followed by more work in the same form, so the dialog result tells nothing here;
    // a record that is no longer new is the sign that the save went through.
    EXPECT_FALSE(editor.IsNew()) << dialogs.LastTip().toStdString();
    // The two empty-looking inputs are stored differently: a typed 0 becomes 0.00, a cleared term
    // becomes null.
    EXPECT_EQ(Sql("SELECT CAST(F.MAXPAY AS NUMERIC(18,2)), F.PAYLIMITDAYS FROM PARTNERFINACIAL F JOIN PARTNER P ON P.ID_ = F.PARTNER_ID "
                  "WHERE P.CODE_ = 'S-77'"),
              std::vector<std::string>{"0.00|<null>"});

    // copy and new keeps the presets and limits, and starts without money
    Type(form.edMaxReceive, QStringLiteral("1200"));
    form.actSave->trigger();
    // The amounts go straight into the table, and LoadRecord then brings them into the editor.
    // Without that reload the editor would have no 10 and 20 to drop, and the zeros expected of
    // the copy would prove nothing.
    Execute("UPDATE PARTNERFINACIAL SET INIRECIEVE = 10, RECIEVE = 20 WHERE PARTNER_ID = " +
            std::to_string(editor.Table().value("ID_").asInt64()));
    editor.LoadRecord(editor.Table().value("ID_").asInt64());
    form.actCopyAndNew->trigger();
    ASSERT_TRUE(editor.IsNew());
    // The copy needs a name of its own, as a repeated one is refused.
    Line(form, "edFullName")->setText(QStringLiteral("某供应商二"));
    Line(form, "edCode")->setText(QStringLiteral("S-78"));
    form.actSave->trigger();
    // From the source 10402 and 1200.00 carry over, while 10 and 20 become 0.00.
    EXPECT_EQ(Sql("SELECT P.PARTNERCLASS_ID, CAST(F.MAXRECIEVE AS NUMERIC(18,2)), CAST(F.INIRECIEVE AS NUMERIC(18,2)), "
                  "CAST(F.RECIEVE AS NUMERIC(18,2)) FROM PARTNERFINACIAL F JOIN PARTNER P ON P.ID_ = F.PARTNER_ID WHERE P.CODE_ = 'S-78'"),
              std::vector<std::string>{"10402|1200.00|0.00|0.00"});
}

// Two customers are deleted in turn: one with an opening receivable of 100 in shop 3, which must
// stay, and one without any row of money, which must go.
TEST_F(Partners, DeletingAPartnerWithABalanceInAnotherShopIsRefused) {
    Execute("INSERT INTO PARTNER (ID_, NAME_, PY_, CODE_, PARTNERCLASS_ID) VALUES (39101, '他店欠款客户', 'TDQKKH', 'X1', 10401)");
    Execute("INSERT INTO PARTNERFINACIAL (ID_, PARTNER_ID, SHOP_ID, INIRECIEVE, INIPAY, RECIEVE, PAY) VALUES (39102, 39101, 3, 100, 0, 0, 0)");
    Execute("INSERT INTO PARTNER (ID_, NAME_, PY_, CODE_, PARTNERCLASS_ID) VALUES (39103, '空白客户', 'KBKH', 'X2', 10401)");
    auto* list = Open<TfmPartner>("往来单位");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    list->LoadClass(kCustomers);
    Shots(list, QStringLiteral("kvBaseInfo-partners"));
    auto& ds = list->Action().MainTable().Data();
    // Makes the partner's row current in the grid, or returns false when it isn't listed. The
    // dataset is searched anew on each call, so the same lambda can later show that the deleted
    // row has left the list. Dataset row r is taken as model row r.
    const auto select = [&](std::int64_t id) {
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[ds.requireField("ID_")].asInt64() == id) {
                list->Grid()->setCurrentIndex(list->Model().index(static_cast<int>(r), 1));
                return true;
            }
        return false;
    };
    ASSERT_TRUE(select(39101));
    // A Yes is laid ready for the question, so the refusal that follows can't be put down to a
    // declined deletion.
    dialogs.answers = {TkvAnswer::Yes};
    list->aiDelete->trigger();
    // The tip names the opening receivable because that is the one amount above 0; RECIEVE and PAY
    // were inserted as 0.
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("当前往来单位的期初应收款大于0,不能删除此往来单位！"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PARTNER WHERE ID_ = 39101"), std::vector<std::string>{"1"});
    ASSERT_TRUE(select(39103));
    dialogs.answers = {TkvAnswer::Yes};
    list->aiDelete->trigger();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PARTNER WHERE ID_ = 39103"), std::vector<std::string>{"0"});
    EXPECT_FALSE(select(39103));
}

// Calls the service directly before it looks at the form, so the limits are shown to hold in the
// server's answers and not just in what the client displays.
TEST_F(Partners, TheServerLeavesOutThePartnersAClerkMayNotSee) {
    // the clerk may use customers only, and under the option only the partners he made
    Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE NAME_ = 'PartnerControl'");
    Execute("DELETE FROM PERMIT_PARTNERCLASS WHERE USER_ID = 10101 AND PARTNERCLASS_ID <> 10401");
    // Gives the clerk one customer of his own. Otherwise the later comparison of "made by him"
    // could pass with two empty lists.
    Execute("UPDATE PARTNER SET MAKERID = 10101 WHERE ID_ = (SELECT MIN(ID_) FROM PARTNER WHERE PARTNERCLASS_ID = 10401)");
    SetPermit(10101, kPartnerActionId, 0xFFFF);
    LoginAs("10101", "123456");
    auto& service = ServiceProxy().GetBaseInfoService();
    // Reads the partner ids out of a server answer. They are sorted as text, where "10" comes
    // before "9"; that does no harm because the expected ids go through the same kind of sort.
    const auto ids = [](const zembra::remoting::Binary& stream) {
        std::vector<std::string> out;
        auto sets = zembra::data::readDatasets(stream);
        for (std::size_t r = 0; r < sets.at(0).recordCount(); ++r) out.push_back(sets[0].visibleRow(r).values[sets[0].requireField("ID_")].asString());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto sorted = [this](const std::string& sql) {
        auto rows = Sql(sql);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_TRUE(ids(service.GetPartnerByClassId(kSuppliers)).empty());
    // An empty search word means no filter, so what is left out is due to the clerk's class
    // rights.
    EXPECT_EQ(ids(service.QueryPartner("")), sorted("SELECT ID_ FROM PARTNER WHERE PARTNERCLASS_ID = 10401"));
    EXPECT_EQ(ids(service.GetBaseInfoByClassId("Partner", kSuppliers)), std::vector<std::string>{});
    // Added while the clerk is logged in: the next call must already obey it, without a new login.
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, '只允许使用本人创建的往来单位', '1')");
    EXPECT_EQ(ids(service.QueryPartner("")), sorted("SELECT ID_ FROM PARTNER WHERE PARTNERCLASS_ID = 10401 AND MAKERID = 10101"));
    EXPECT_EQ(ids(service.QueryAnyBaseInfo("Partner", "NAME_", "", "")),
              sorted("SELECT ID_ FROM PARTNER WHERE PARTNERCLASS_ID = 10401 AND MAKERID = 10101"));
    // the list shows the same
    auto* list = Open<TfmPartner>("往来单位");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    list->LoadClass(kSuppliers);
    EXPECT_EQ(list->Model().rowCount(), 0);
}

// A supplier's payable on his card (累计应付款) is his who pays suppliers: a clerk without "查看成本"
// who may not open 付款单 reads "***" there and his receivable as the books hold it, and a change of
// the card he saves leaves the payable as posting keeps it; once 付款单 is his, the card shows it.
TEST_F(Partners, ThePartnerCardShowsThePayableOnlyToWhoPaysSuppliers) {
    constexpr std::int64_t kClerk = 10101, kSupplier = 10501;
    // The tail shared by the queries below. Partner and shop together pick the row whose amounts
    // the card shows.
    const std::string stored = "FROM PARTNERFINACIAL WHERE PARTNER_ID = " + std::to_string(kSupplier) + " AND SHOP_ID = " + shop;
    const std::string pay = Sql("SELECT CAST(PAY AS NUMERIC(18,2)) " + stored).at(0);
    // With a payable of 0.00, a save that wiped the amount would go unnoticed.
    ASSERT_NE(pay, "0.00");
    SetPermit(kClerk, kPartnerActionId, 0xFFFF);
    // The order matters: the round without the right saves the card, and the round with it then
    // expects the payable read before the loop, so a loss in the first save would show twice.
    for (const bool pays : {false, true}) {
        SCOPED_TRACE(pays ? "he pays suppliers" : "he pays no supplier");
        // 1 gives the clerk the payment screen and -1 withholds it. He logs in after the change,
        // so the session starts with the right being tested.
        SetPermit(kClerk, TkvUserPermit::kPaymentScreenAction, pays ? 1 : -1);
        LoginAs("10101", "123456");
        TkvPartnerEditor editor;
        auto& form = dynamic_cast<TfmPartnerEdit&>(editor.Open(kSupplier));
        form.show();
        EXPECT_EQ(form.edPay->text().toStdString(), pays ? pay : std::string("***"));
        EXPECT_EQ(form.edReceive->text().toStdString(), Sql("SELECT CAST(RECIEVE AS NUMERIC(18,2)) " + stored).at(0));
        Shots(&form, QStringLiteral("kvBaseInfo-partner-card-%1").arg(pays ? QStringLiteral("payer") : QStringLiteral("no-payer")));
        if (!pays) {
            // Changes a limit while the payable box holds "***". Were the masked box written back
            // with the rest, PAY would no longer equal the amount read at the start.
            Type(form.edMaxPay, QStringLiteral("90000"));
            form.actSaveAndClose->trigger();
            ASSERT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
            EXPECT_EQ(Sql("SELECT CAST(MAXPAY AS NUMERIC(18,2)), CAST(PAY AS NUMERIC(18,2)) " + stored), std::vector<std::string>{"90000.00|" + pay});
        }
    }
}

// "发送短信" with the SMS service sending to a stand-in gateway on 127.0.0.1.
class PartnerMessages : public kvsystemtest::WithSmsGateway<BaseInfoClient> {};

// Selects every partner in the list, checks the recipients worked out from the selection, then
// sends through the dialog and compares the gateway's requests with the log.
TEST_F(PartnerMessages, TheSelectedPartnersMobileNumbersGetOneMessageThroughTheSmsService) {
    Execute("UPDATE PARTNER SET MOBILPHONE = '13900000001'");
    // Leaves two different numbers among all partners: one has 13900000002, the others share
    // 13900000001.
    Execute("UPDATE PARTNER SET MOBILPHONE = '13900000002' WHERE ID_ = (SELECT MIN(ID_) FROM PARTNER)");
    auto* list = Open<TfmPartner>("往来单位");
    ASSERT_NE(list, nullptr);
    // every partner: the search without a word
    list->pcIndexMode->setCurrentIndex(1);
    list->edQueryAny->clear();
    list->btnQueryAny->click();
    const int rows = list->Model().rowCount();
    EXPECT_EQ(std::to_string(rows), Sql("SELECT COUNT(*) FROM PARTNER").at(0));
    // Three rows with two numbers mean at least one repeat, without which the check for doubles
    // below would be empty.
    ASSERT_GE(rows, 3);
    list->Grid()->selectAll();
    list->UpdateActions();
    EXPECT_TRUE(list->actSendSMS->isEnabled());
    EXPECT_TRUE(list->Grid()->actions().contains(list->actSendSMS));
    // each number once
    const auto recipients = list->SmsRecipients();
    ASSERT_EQ(recipients.size(), 2);
    // The numbers are sorted first, so no order of the recipients is assumed.
    QStringList phones;
    for (const auto& r : recipients) phones << r.first;
    phones.sort();
    EXPECT_EQ(phones, (QStringList{QStringLiteral("13900000001"), QStringLiteral("13900000002")}));

    // Has to be scheduled before the trigger below, which doesn't return while the modal dialog is
    // open; the timer fires inside the dialog's own event loop. If no dialog appears, the lambda
    // leaves quietly and the request count fails instead.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("edContent"))->setPlainText(QStringLiteral("新品到货，欢迎选购"));
        Screenshot(dialog, QStringLiteral("kvBaseInfo-partner-sms"));
        dialog->findChild<QPushButton*>(QStringLiteral("btnSend"))->click();
    });
    list->actSendSMS->trigger();
    // One request for both numbers, not one for each.
    ASSERT_EQ(gateway.Requests().size(), 1u);
    EXPECT_EQ(Sql("SELECT COUNT(*) || '|' || MIN(CONTENT) FROM SMSLOG"), std::vector<std::string>{"1|新品到货，欢迎选购"});
    // The single log row holds both numbers; they are searched separately because their order and
    // separator don't matter here.
    const std::string sent = Sql("SELECT PHONENO FROM SMSLOG").at(0);
    EXPECT_NE(sent.find("13900000001"), std::string::npos);
    EXPECT_NE(sent.find("13900000002"), std::string::npos);
}

} // namespace
} // namespace kvbaseinfotest
