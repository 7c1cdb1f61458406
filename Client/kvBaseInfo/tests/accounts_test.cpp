// "会计科目" and its account dialog against the demo account set: accounts added where the chart
// takes them, the refusals of new child and delete, the opening remain by direction, a change by a
// second client, and the opening amounts once the books are open; every case checked by plain SQL.
#include "BaseInfoFixture.hpp"

#include "fuAccount.hpp"
#include "fuAccountEditor.hpp"

#include "zembra/data/stream.hpp"

namespace kvbaseinfotest {
namespace {

// The tests find these rows by ID_, so the numbers must match the ACCOUNT table of the demo
// account set. Some SQL strings below repeat 132 as a literal and have to change together with it.
constexpr std::int64_t kOtherIncome = 132;   // 5104 其它收入: a fixed parent with system children
constexpr std::int64_t kOtherDebts = 127;    // 2800 其他负债: a fixed parent, direction -1
constexpr std::int64_t kOtherFees = 142;     // 5506 其它费用: a fixed parent, direction 1
constexpr std::int64_t kGiftIncome = 134;    // 51040002 获赠收入: a system leaf

// What the clerk types into the account dialog before OK; a null member leaves the edit as it is.
struct Typed {
    const char* name = nullptr;
    const char* code = nullptr;
    const char* iniDebit = nullptr;
    const char* iniCredit = nullptr;
};

// Each test starts with the books not open, because the dialog takes opening amounts only then.
// Commands run on the real form, while a replaced RunDialog plays the clerk, so no modal dialog
// waits for input.
class Accounts : public BaseInfoClient {
protected:
    void SetUp() override {
        BaseInfoClient::SetUp();
        // This comes after the base SetUp, since it writes both to the server and to the client's
        // configuration.
        BooksOpen(false);
    }
    void TearDown() override {
        // RunDialog is static and outlives the test, while the handlers set below capture the
        // fixture or a test's locals. Putting the plain exec back keeps a later dialog from
        // calling into objects that are gone.
        TfmAccount::RunDialog = [](QDialog& d) { return d.exec(); };
        BaseInfoClient::TearDown();
    }
    TfmAccount* OpenAccounts() {
        auto* form = Open<TfmAccount>("会计科目");
        if (form) form->UpdateActions();
        return form;
    }
    // The next dialog gets `typed` and OK (or cancel); `between` runs after typing, before OK.
    void Answer(Typed typed, bool ok = true, std::function<void()> between = {}) {
        // The handler runs only when a command opens its dialog, after Answer has returned, so the
        // texts, `ok` and `between` are captured by value. It stays in place for later dialogs
        // until another Answer or TearDown replaces it.
        TfmAccount::RunDialog = [this, typed, ok, between](QDialog& d) {
            auto& dialog = static_cast<TfmAccountEditor&>(d);
            dialogCaption = dialog.windowTitle();
            const auto type = [&](const char* control, const char* text) {
                // Null and empty differ here: null skips the edit, while "" is set as text and
                // clears it, which the cases for blank fields rely on.
                if (!text) return;
                auto* edit = qobject_cast<QLineEdit*>(dialog.Control(QString::fromLatin1(control)));
                // A fatal assertion needs a function returning void, so it stands in this inner
                // lambda. It leaves only this lambda: the test is marked failed, but the dialog
                // goes on with the next edit.
                ASSERT_NE(edit, nullptr) << control;
                edit->setText(QString::fromUtf8(text));
            };
            type("edName", typed.name);
            type("edCode", typed.code);
            type("edIniDebit", typed.iniDebit);
            type("edIniCredit", typed.iniCredit);
            // The edits are filled but nothing is saved yet, so whatever runs here happens while
            // the dialog still holds the row as it was read.
            if (between) between();
            if (shots) {
                Shots(&dialog, QStringLiteral("kvBaseInfo-account-editor"));
                // The flag is cleared after one use, so a test that sets it gets pictures of its
                // next dialog only.
                shots = false;
            }
            if (!ok) return static_cast<int>(QDialog::Rejected);
            // A refused Accept is returned as Rejected, so the command ends with false instead of
            // staying in an open dialog. Tests then tell the refusal from a plain cancel by the
            // tip.
            return dialog.Accept() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
        };
    }
    std::string Row(std::int64_t id, const std::string& fields) {
        const auto rows = Sql("SELECT " + fields + " FROM ACCOUNT WHERE ID_ = " + std::to_string(id));
        return rows.empty() ? std::string("<none>") : rows.front();
    }
    QString dialogCaption;
    bool shots = false;
};

TEST_F(Accounts, AccountsAreAddedBelowAFixedParentAndBesideAndBelowAFreeOne) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(form->tlAccount); *it; ++it) ++nodes;
    // One tree node is expected for each account of shop 2. An account whose parent was not found,
    // or one shown twice, would make the counts differ.
    EXPECT_EQ(std::to_string(nodes), Sql("SELECT COUNT(*) FROM ACCOUNT WHERE SHOP_ID = 2").at(0));
    Shots(form, QStringLiteral("kvBaseInfo-accounts"));

    // a fixed parent takes children, not siblings (it is a system account)
    ASSERT_TRUE(form->Locate(kOtherIncome));
    EXPECT_FALSE(form->aiNewBrother->isEnabled());
    EXPECT_TRUE(form->actNewSon->isEnabled());
    EXPECT_FALSE(form->aiDelete->isEnabled());
    EXPECT_FALSE(form->aiModify->isEnabled());
    shots = true;
    Answer({.name = "租金收入", .code = "51040009", .iniDebit = "0", .iniCredit = "0"});
    ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogCaption, QStringLiteral("新建会计科目"));
    const std::int64_t rent = form->CurrentId();
    // Only the name, code and opening amounts were typed. The other columns are filled in by the
    // program: ZJSR is the pinyin initials of 租金收入, and the parent is the account that had the
    // focus.
    EXPECT_EQ(Row(rent, "NAME_, PY_, CODE_, PARENT_ID, SHOP_ID, DIRECTION, ISSYSACCOUNT"),
              "租金收入|ZJSR|51040009|" + std::to_string(kOtherIncome) + "|2|-1|0");

    // beside the new account at once, and below it while its amounts are zero
    form->UpdateActions();
    EXPECT_TRUE(form->aiNewBrother->isEnabled());
    EXPECT_TRUE(form->aiModify->isEnabled());
    Answer({.name = "利息收入", .code = "51040010", .iniDebit = "0", .iniCredit = "0"});
    ASSERT_TRUE(form->NewSiblingAccount()) << dialogs.LastTip().toStdString();
    const std::int64_t interest = form->CurrentId();
    EXPECT_EQ(Row(interest, "PARENT_ID, SHOP_ID"), std::to_string(kOtherIncome) + "|2");
    // Adding the sibling moved the focus to it, so the first new account must be found again
    // before a child goes below it.
    ASSERT_TRUE(form->Locate(rent));
    Answer({.name = "门面租金", .code = "5104000901", .iniDebit = "0", .iniCredit = "0"});
    ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Row(form->CurrentId(), "PARENT_ID"), std::to_string(rent));

    // a cancelled dialog leaves no row and the focus where it was
    ASSERT_TRUE(form->Locate(interest));
    const auto before = Sql("SELECT COUNT(*) FROM ACCOUNT").at(0);
    Answer({.name = "作废", .code = "51040011"}, false);
    EXPECT_FALSE(form->NewSiblingAccount());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM ACCOUNT").at(0), before);
    // The focus has to return to the account it was on, because the next command works on the
    // focused one.
    EXPECT_EQ(form->CurrentId(), interest);
    EXPECT_FALSE(form->Pending());

    // the display kinds: the children of the income parent; the kind already shown is not read again
    int loads = 0;
    // The callback counts reads of the account table, so the checks below can tell a real reload
    // from a kind that is already shown.
    static_cast<TkvAccountAction*>(form->GetActionObject())->OnLoaded = [&] { ++loads; };
    form->ShowAccountKind(2);
    EXPECT_EQ(loads, 1);
    nodes = 0;
    for (QTreeWidgetItemIterator it(form->tlAccount); *it; ++it) ++nodes;
    // The query takes 132, its children and its grandchildren. The third level is needed because
    // this test put 门面租金 below 租金收入, which itself stands below 132.
    EXPECT_EQ(std::to_string(nodes),
              Sql("SELECT COUNT(*) FROM ACCOUNT WHERE ID_ = 132 OR PARENT_ID = 132 OR PARENT_ID IN (SELECT ID_ FROM ACCOUNT WHERE PARENT_ID = 132)").at(0));
    form->ShowAccountKind(2);
    EXPECT_EQ(loads, 1);
    form->ShowAccountKind(0);
    EXPECT_EQ(loads, 2);
}

TEST_F(Accounts, TheOpeningRemainFollowsTheDirection) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    struct Case {
        std::int64_t parent;
        const char* code;
        const char* remain;
    };
    // The direction is not typed, so it has to come from the parent. With debit 100 and credit 30,
    // direction 1 gives 1 × (100 − 30) = 70 and direction -1 gives -1 × (100 − 30) = -70.
    for (const Case c : {Case{kOtherFees, "55060021", "70.0000"}, Case{kOtherDebts, "280001", "-70.0000"}}) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(form->Locate(c.parent));
        Answer({.name = c.code, .code = c.code, .iniDebit = "100", .iniCredit = "30"});
        ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Row(form->CurrentId(), "INIDEBIT, INICREDIT, INIREMAIN, PARENT_ID"),
                  std::string("100.0000|30.0000|") + c.remain + "|" + std::to_string(c.parent));
    }
}

TEST_F(Accounts, TheServersRefusalTakesBackOnlyTheRefusedAccount) {
    // cash is the account of the demo's bills: the server takes no new account below it
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, "
            "TOTALSUM, TOTALREMAIN, DIRECTION, ISSYSACCOUNT) VALUES (9101, '100100', '备用金', 'BYJ', 2, 183, 0, 0, 0, 0, 0, 0, 0, 1, 0)");
    // This guards the test's own premise: without a bill on account 183 the server would have no
    // reason to refuse, and the checks below would prove nothing.
    ASSERT_NE(Sql("SELECT COUNT(*) FROM BILL WHERE ACCOUNT_ID = 183").at(0), "0");
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    // a change of another account still waits for its save
    auto& ds = static_cast<TkvAccountAction*>(form->GetActionObject())->MainTable().Data();
    ASSERT_TRUE(form->Locate(kOtherFees));
    // The change is posted to the client's dataset only and not sent to the server. It stands for
    // unsaved work that undoing a refused account must not throw away.
    ds.edit();
    ds.setValue("PY_", zd::Value("QTFYX"));
    ds.post();
    ASSERT_TRUE(form->Locate(9101));
    const auto accounts = Sql("SELECT COUNT(*) FROM ACCOUNT").at(0);
    // A sibling of 9101 gets the same parent, 183, which is the account the bills refer to.
    Answer({.name = "零钱", .code = "100102", .iniDebit = "0", .iniCredit = "0"});
    dialogs.tips.clear();
    EXPECT_FALSE(form->NewSiblingAccount());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("此科目的上级科目已被单据所引用！"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM ACCOUNT").at(0), accounts);
    EXPECT_EQ(form->CurrentId(), 9101);
    int rows = 0;
    // Counts the rows of the client's dataset that bear the refused name. The SQL count above
    // cannot see a row left behind here, and such a row would be sent again with the next save.
    for (std::size_t r = 0; r < ds.recordCount(); ++r) rows += ValueText(ds.visibleRow(r).values[ds.requireField("NAME_")]) == QStringLiteral("零钱");
    EXPECT_EQ(rows, 0);
    const zd::Value key(kOtherFees);
    ASSERT_TRUE(ds.locate("ID_", std::span<const zd::Value>(&key, 1)));
    // Finding the typed value with changes still pending shows that the undo was limited to the
    // refused row. Dropping all pending changes would have lost this one as well.
    EXPECT_EQ(ValueText(ds.value("PY_")), QStringLiteral("QTFYX"));
    EXPECT_TRUE(ds.hasChanges());
}

TEST_F(Accounts, NewChildAndDeleteRefuseWithTheirOwnWords) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    // a free account with an opening amount, and one a payment type posts to
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, ISSYSACCOUNT) VALUES (9201, '51040021', '有额科目', 'YEKM', 2, 132, 5.5, 0, -5.5, 0, 0, 0, 0, -1, 0)");
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, ISSYSACCOUNT) VALUES (9202, '51040022', '引用科目', 'YYKM', 2, 132, 0, 0, 0, 0, 0, 0, 0, -1, 0)");
    // All amounts are zero except CREDIT at 0.0001, the smallest step of four decimals. A check
    // that rounds to cents, or looks at the opening amounts alone, would take this account for
    // empty.
    Execute("INSERT INTO ACCOUNT (ID_, CODE_, NAME_, PY_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
            "TOTALREMAIN, DIRECTION, ISSYSACCOUNT) VALUES (9203, '51040023', '空科目', 'KKM', 2, 132, 0, 0, 0, 0, 0.0001, 0, 0, -1, 0)");
    Execute("INSERT INTO PAYMENTTYPE (ID_, CODE_, NAME_, PY_, SHOP_ID, ACCOUNT_ID, ISDEFAULT, STOPED) VALUES (9301, '09', '代金券', 'DJQ', 2, 9202, 0, 0)");
    // The rows above were written past the client, so its lookup data and the form are read again.
    // Otherwise the commands would decide on data without them.
    Framework().GetLookupInterface().RefreshTable(11, zembra::remoting::DateTime());
    form->RefreshExecute();

    enum class Command { NewChild, Delete };
    struct Case {
        const char* what;
        std::int64_t account;
        Command command;
        const char* refusal;
    };
    // Some accounts match more than one reason, so the table also fixes which refusal comes first:
    // 132 is a system account with children, and deleting it must name the children.
    const Case cases[] = {
        {"an opening remain", 9201, Command::NewChild, "不能在“科目余额”或“期初余额”不为零的子科目上添加新的科目！"},
        {"a payment type's account", 9202, Command::NewChild, "此科目已被基本信息中的支付方式所引用，不能添加子科目！"},
        {"children", kOtherIncome, Command::Delete, "当前科目包含有子科目，不能删除！"},
        {"a system account", kGiftIncome, Command::Delete, "当前科目是系统科目，不能删除！"},
        {"referred to", 9202, Command::Delete, "当前科目已经被引用，不能被删除！"},
        {"amounts", 9201, Command::Delete, "当前会计科目具有金额值，不能删除，请先将金额清零后再删除！"},
        {"a ten-thousandth on the credit side", 9203, Command::Delete, "当前会计科目具有金额值，不能删除，请先将金额清零后再删除！"},
    };
    const auto accounts = Sql("SELECT COUNT(*) FROM ACCOUNT").at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(form->Locate(c.account));
        dialogs.tips.clear();
        // No dialog is expected here. Should a check let a new child through, this answer
        // completes the dialog, and the result and the row count show the failure.
        Answer({.name = "不该有", .code = "X"});
        EXPECT_FALSE(c.command == Command::NewChild ? form->NewChildAccount() : form->DeleteAccount());
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM ACCOUNT").at(0), accounts);
    }

    // an account below which children already stand takes one more even with amounts of its own
    Execute("UPDATE ACCOUNT SET PARENT_ID = 9201 WHERE ID_ = 9203");
    // The credit is cleared so that 9203 can be deleted at the end of the test. Account 9201 keeps
    // its 5.5, which is what the new child below it has to get past.
    Execute("UPDATE ACCOUNT SET CREDIT = 0 WHERE ID_ = 9203");
    form->RefreshExecute();
    ASSERT_TRUE(form->Locate(9201));
    Answer({.name = "下级科目", .code = "5104002101", .iniDebit = "0", .iniCredit = "0"});
    ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Row(form->CurrentId(), "PARENT_ID"), "9201");

    // a free account without amounts goes after the question; no is no
    ASSERT_TRUE(form->Locate(9203));
    // The first answer shows that the question really decides: the row must still be there after
    // No, before Yes removes it.
    dialogs.answers = {TkvAnswer::No};
    EXPECT_FALSE(form->DeleteAccount());
    EXPECT_EQ(Row(9203, "ID_"), "9203");
    dialogs.answers = {TkvAnswer::Yes};
    ASSERT_TRUE(form->DeleteAccount()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("确定要删除此条会计科目信息吗？"));
    EXPECT_EQ(Row(9203, "ID_"), "<none>");
}

TEST_F(Accounts, TheDialogRefusesBlanksDuplicatesAndAChangeBySecondClient) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Locate(kOtherIncome));
    Answer({.name = "咨询收入", .code = "51040031", .iniDebit = "10", .iniCredit = "0"});
    ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
    const std::int64_t id = form->CurrentId();

    // the blanks, each with its own words, and a code another account has (the code on a new
    // account: a stored one keeps its own)
    struct Case {
        // True adds a new account below 132, false modifies the one created above. Blank and
        // duplicate codes need a new account, because a stored account's code cannot be edited.
        bool fresh;
        Typed typed;
        const char* refusal;
    };
    const Case cases[] = {
        {false, {.name = ""}, "科目名称不能为空，请检查！"},
        {true, {.name = "空编码", .code = "", .iniDebit = "0", .iniCredit = "0"}, "科目编码不能为空，请检查！"},
        {false, {.iniDebit = ""}, "期初借方金额不能为空，请检查！"},
        {false, {.iniCredit = ""}, "期初贷方金额不能为空，请检查！"},
        {true, {.name = "重复编码", .code = "51040001", .iniDebit = "0", .iniCredit = "0"}, nullptr},
    };
    const auto accounts = Sql("SELECT COUNT(*) FROM ACCOUNT").at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "a code another account has");
        ASSERT_TRUE(form->Locate(c.fresh ? kOtherIncome : id));
        dialogs.tips.clear();
        Answer(c.typed);
        EXPECT_FALSE(c.fresh ? form->NewChildAccount() : form->ModifyAccount());
        if (c.refusal) EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.refusal));
        else EXPECT_FALSE(dialogs.LastTip().isEmpty());
        // Checked after every case, so a refused entry that was partly saved shows up at once and
        // is not carried into the next case.
        EXPECT_EQ(Row(id, "NAME_, CODE_, INIDEBIT"), "咨询收入|51040031|10.0000");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM ACCOUNT").at(0), accounts);
    }
    ASSERT_TRUE(form->Locate(id));

    // another client changes the account's debit while this one edits it
    Answer({.iniDebit = "20"}, true, [&] {
        kvsystemtest::OtherClient other(port);
        auto& service = other.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService");
        auto sets = zd::readDatasets(service.GetValidateBaseInfo("Account", id));
        ASSERT_FALSE(sets.empty());
        auto& ds = sets.front();
        ds.edit();
        ds.setValue("DEBIT", zd::Value(zembra::fb::Numeric::parse("3")));
        ds.post();
        // The delta carries the edited row as a change against the values just read, so this save
        // is up to date and goes through, leaving DEBIT at 3.
        zd::Delta delta = zd::makeDelta(ds);
        delta.name = "Account";
        other.Service<::kvLibrary::IDataAbstractService>("kvBaseInfoService").UpdateData(zd::writeDeltas(std::span<const zd::Delta>(&delta, 1)));
    });
    dialogs.tips.clear();
    EXPECT_FALSE(form->ModifyAccount());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("部份数据已发生修改，请刷新！"));
    // The refused save has written nothing: the opening debit is still 10, not the typed 20, and
    // the other client's 3 is kept.
    EXPECT_EQ(Row(id, "INIDEBIT, DEBIT"), "10.0000|3.0000");
    // read again, the change goes through
    form->RefreshExecute();
    ASSERT_TRUE(form->Locate(id));
    Answer({.iniDebit = "20"});
    ASSERT_TRUE(form->ModifyAccount()) << dialogs.LastTip().toStdString();
    // The opening remain is worked out anew from the opening amounts: -1 × (20 − 0) = -20. The 3
    // in DEBIT has no part in it.
    EXPECT_EQ(Row(id, "INIDEBIT, INIREMAIN"), "20.0000|-20.0000");
}

// The rules and posting know an account by its code, and the server keeps it: the dialog takes a
// code for a new account and shows a stored one's without taking keys, so that a changed name goes
// through with the code it had.
TEST_F(Accounts, AStoredAccountKeepsItsCodeWhileItsNameChanges) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Locate(kOtherIncome));
    bool codeOpen = false;
    // This handler only looks at the code edit and then cancels, so no account is added and
    // NewChildAccount returns false.
    TfmAccount::RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TfmAccountEditor&>(d);
        codeOpen = dialog.Control(QStringLiteral("edCode"))->isEnabled();
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_FALSE(form->NewChildAccount());
    EXPECT_TRUE(codeOpen) << "a new account takes its code";
    Answer({.name = "培训收入", .code = "51040041", .iniDebit = "0", .iniCredit = "0"});
    ASSERT_TRUE(form->NewChildAccount()) << dialogs.LastTip().toStdString();
    const std::int64_t id = form->CurrentId();

    // modified: the code shows, the keys typed into it do nothing, the new name is saved
    TfmAccount::RunDialog = [&](QDialog& d) {
        auto& dialog = static_cast<TfmAccountEditor&>(d);
        auto* code = qobject_cast<QLineEdit*>(dialog.Control(QStringLiteral("edCode")));
        auto* name = qobject_cast<QLineEdit*>(dialog.Control(QStringLiteral("edName")));
        EXPECT_TRUE(code && name);
        // The handler returns an int, so a fatal assertion cannot be used here. It leaves by hand
        // before a null edit would be used.
        if (!code || !name) return static_cast<int>(QDialog::Rejected);
        dialogCaption = dialog.windowTitle();
        codeOpen = code->isEnabled();
        EXPECT_EQ(code->text(), QStringLiteral("51040041"));
        // Real key events are sent because setText would change even a disabled edit and so could
        // not show that typing is blocked.
        QTest::keyClicks(code, QStringLiteral("99"));
        name->setText(QStringLiteral("培训服务收入"));
        Shots(&dialog, QStringLiteral("kvBaseInfo-account-editor-modify"));
        return dialog.Accept() ? static_cast<int>(QDialog::Accepted) : static_cast<int>(QDialog::Rejected);
    };
    dialogs.tips.clear();
    EXPECT_TRUE(form->ModifyAccount()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogCaption, QStringLiteral("修改会计科目"));
    EXPECT_FALSE(codeOpen);
    EXPECT_TRUE(dialogs.LastTip().isEmpty()) << dialogs.LastTip().toStdString();
    // The code comes back without the typed 99, while the new name went through in the same save.
    EXPECT_EQ(Row(id, "NAME_, CODE_"), "培训服务收入|51040041");
}

TEST_F(Accounts, OpeningAmountsAreFixedOnceTheBooksAreOpen) {
    auto* form = OpenAccounts();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->Locate(kOtherIncome));
    // The form stays open through both rounds, so the setting has to be looked at each time the
    // dialog opens, not once with the form.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        BooksOpen(open);
        // The start values make a dialog that never opened fail in both rounds. With the books not
        // open, `debit` and `credit` would wrongly stay false; with them open, `current` would
        // stay true.
        bool debit = false, credit = false, current = true;
        TfmAccount::RunDialog = [&](QDialog& d) {
            auto& dialog = static_cast<TfmAccountEditor&>(d);
            debit = dialog.Control(QStringLiteral("edIniDebit"))->isEnabled();
            credit = dialog.Control(QStringLiteral("edIniCredit"))->isEnabled();
            // The current debit and the parent must be closed to typing whether or not the books
            // are open, so either one being enabled fails the check.
            current = dialog.Control(QStringLiteral("edDebit"))->isEnabled() || dialog.Control(QStringLiteral("edParentId"))->isEnabled();
            return static_cast<int>(QDialog::Rejected);
        };
        EXPECT_FALSE(form->NewChildAccount());
        EXPECT_EQ(debit, !open);
        EXPECT_EQ(credit, !open);
        EXPECT_FALSE(current);
    }
    BooksOpen(false);
}

// Works on OpeningRemain alone, with no fixture, client or server.
TEST(AccountRemain, IsTheDirectionTimesDebitLessCreditExactly) {
    namespace fb = zembra::fb;
    struct Case {
        std::int64_t direction;
        const char* debit;
        const char* credit;
        const char* remain;
    };
    // The third case needs decimal arithmetic: 0.1 − 0.3 in binary floating point gives
    // -0.19999999999999998 rather than -0.2. The last one shows that the smallest step keeps its
    // sign: -1 × (0.0001 − 0) = -0.0001.
    for (const Case c : {Case{1, "100", "30", "70.0000"}, Case{-1, "100", "30", "-70.0000"}, Case{1, "0.1", "0.3", "-0.2000"},
                         Case{-1, "0.0001", "0", "-0.0001"}}) {
        const auto v = OpeningRemain(zd::Value(c.direction), zd::Value(fb::Numeric::parse(c.debit)), zd::Value(fb::Numeric::parse(c.credit)));
        // Comparing the text checks the scale as well as the value: 100 and 30 are given without
        // decimals, and the result must still read 70.0000.
        EXPECT_EQ(v.asNumeric().toString(), c.remain) << c.debit << " " << c.credit;
    }
}

} // namespace
} // namespace kvbaseinfotest
