// The member and terminal screens against the demo account set: "Pos机管理" (edited in place, the
// terminals in use protected, the tills of the clerk's shop alone), "VIP卡类型设置" and its editor, "VIP管理" with the card editor (photo,
// password, copy and new, the birthday list) and "VIP积分管理" with the points editor. Every write is
// checked by plain SQL.
#include "RetailFixture.hpp"

#include "RetailScreens.hpp"
#include "fuPosInfo.hpp"
#include "fuVIPCardType.hpp"
#include "fuVIPManager.hpp"
#include "fuVIPScore.hpp"

#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/Progress.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>

#include <algorithm>

namespace {

using namespace kvretailtest;
using kv::baseforms::TfmBaseInfoEdit;

// Shared fixture for the screens under test. It adds small helpers on top of RetailClient: opening
// a screen at a fixed size, reading a toolbar, typing into a grid cell and finding a row by its
// id. The tests drive the forms through these and then compare the database with plain SQL, so a
// form that merely shows the right value does not pass.
class Members : public RetailClient {
protected:
    void SetUp() override {
        RetailClient::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here; otherwise the lookup code below would run on a client that was not set up.
        if (HasFatalFailure()) return;
        auto* pos = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("POS"));
        // The lookups are loaded only when the POS table is missing from the cache or inactive, so
        // a client that already has them does not load them twice.
        if (!pos || !pos->Active()) Framework().GetLookupInterface().LoadAllLookups();
    }
    template <class Form>
    Form* Open(const char* caption, int width = 1024, int height = 768) {
        // The base must be named: this template hides the base's Open, and an unqualified call
        // would call itself. A null result is passed on, so callers assert on it before using the
        // form.
        auto* form = ModuleClient::Open<Form>(caption);
        if (form) form->resize(width, height);
        return form;
    }
    // Turns a toolbar into a list that can be compared as a whole: texts in their order, a
    // separator as "|", hidden actions left out. A button that moves, appears or disappears
    // therefore breaks the comparison.
    static QStringList Bar(QToolBar* bar) {
        QStringList out;
        for (auto* a : bar->actions())
            if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    }
    // Gives null when the control does not exist or is no line edit. The callers use the result
    // directly, so the name has to match a line edit of that form.
    static QLineEdit* Line(TfmBaseInfoEdit& form, const char* name) { return qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(name))); }
    // Focuses the cell first and then writes through the model with EditRole, the way a grid
    // editor commits its text. Anything the form derives from a change, such as the pinyin, is
    // therefore triggered as well.
    static void SetCell(kv::baseforms::TfmBaseInfoForm& form, int row, const char* field, const QString& text) {
        const QModelIndex i = form.Model().index(row, form.Model().ColumnOfField(QString::fromLatin1(field)));
        form.Grid()->setCurrentIndex(i);
        // This leaves only SetCell when it fails; the calling test goes on, and its later checks
        // then fail too.
        ASSERT_TRUE(form.Model().setData(i, text, Qt::EditRole));
    }
    // Searches the visible rows, so the result serves as a grid row. It is -1 for a row that is
    // deleted, filtered out or not yet loaded, and an index built from -1 is invalid; refresh the
    // form first if the row was inserted by SQL.
    int RowOf(kv::baseforms::TfmBaseInfoForm& form, std::int64_t id) {
        auto& ds = form.Action().MainTable().Data();
        for (std::size_t r = 0; r < ds.recordCount(); ++r)
            if (ds.visibleRow(r).values[ds.requireField("ID_")].asInt64() == id) return static_cast<int>(r);
        return -1;
    }
};

// Every member and terminal declaration against the server: registered under the row's id and
// classes, each column and field a field of its dataset, each lookup a cached table, each edit style
// known.
TEST_F(Members, EveryDeclarationMatchesTheServerAndTheRegistrations) {
    // Only the field list of the answer matters here. If the server returns no dataset, an empty
    // one stands in, and the field checks fail instead of reading past an empty vector.
    const auto fields = [](const QString& logicalName) {
        auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetBaseInfoById(logicalName.toStdString(), -1, std::nullopt));
        return sets.empty() ? zd::Dataset() : std::move(sets.front());
    };
    // Lookup and style are optional and null when a column has none. The checks are EXPECT, not
    // ASSERT, so one run reports all the wrong columns of a screen together.
    const auto expectColumns = [](const zd::Dataset& ds, const std::vector<TkvColumnDecl>& columns, const std::string& where) {
        for (const auto& c : columns) {
            EXPECT_GE(ds.fieldIndex(c.field), 0) << where << ": no field " << c.field;
            if (c.lookup) EXPECT_NE(Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(c.lookup)), nullptr) << c.lookup;
            if (c.style) EXPECT_NE(Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(c.style)), nullptr) << c.style;
        }
    };
    for (const auto* screen : {&PosInfoScreen(), &VIPCardTypeScreen(), &VIPManagerScreen(), &VIPScoreScreen()}) {
        const std::string where = screen->caption;
        const auto* info = ActionRepository().FindAction(QString::fromUtf8(screen->caption));
        ASSERT_NE(info, nullptr) << where;
        EXPECT_EQ(info->Id, screen->actionId) << where;
        EXPECT_EQ(info->ActionClass, QString::fromLatin1(screen->actionClass)) << where;
        EXPECT_EQ(info->FormClass, QString::fromLatin1(screen->formClass)) << where;
        const auto ds = fields(screen->config.LogicalName);
        ASSERT_FALSE(ds.fields().empty()) << where;
        expectColumns(ds, screen->columns, where);
        if (!screen->config.ClassIdField.isEmpty()) EXPECT_GE(ds.fieldIndex(screen->config.ClassIdField.toStdString()), 0) << where;
        // The search fields are one string separated by semicolons and may carry the table prefix
        // "A.", which the dataset's field names lack: "A.NAME_" is looked up as "NAME_". The loop
        // variable is a copy because remove() changes the string in place.
        for (auto f : screen->config.QueryFields.split(';', Qt::SkipEmptyParts))
            EXPECT_GE(ds.fieldIndex(f.remove(QStringLiteral("A.")).toStdString()), 0) << where << " search " << f.toStdString();
    }
    for (const auto* editor : {&VIPCardTypeEditScreen(), &VIPEditScreen(), &VIPScoreEditScreen()}) {
        const auto ds = fields(QString::fromLatin1(editor->logicalName));
        for (const auto& f : editor->fields) {
            EXPECT_GE(ds.fieldIndex(f.field), 0) << editor->caption << ": no field " << f.field;
            if (f.lookup) EXPECT_NE(Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(f.lookup)), nullptr) << f.lookup;
        }
    }
    // the editors of the three kinds while the module runs
    for (int type : {12, 13, 14}) EXPECT_TRUE(BaseInfoEditorFactory().Has(type)) << type;
}

// --- Pos机管理 -------------------------------------------------------------------------------------

TEST_F(Members, TheTerminalListShowsTheTableAndANewTerminalIsStoredWithPinyinShopAndStamps) {
    auto* form = Open<TfmPosInfo>("Pos机管理");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    EXPECT_EQ(form->Model().rowCount(), std::stoi(One("SELECT COUNT(*) FROM POS")));
    EXPECT_EQ(Bar(form->ToolBar()), (QStringList{"新建", "修改", "删除", "刷新", "保存", "|", "打印", "打印预览", "打印样式", "|", "列配置", "退出"}));
    EXPECT_FALSE(form->pcIndexMode->isVisible());
    Screenshot(form, "kvRetail-pos-terminals");

    form->aiNew->trigger();
    // The new row takes the focus, so its number is read from the current index rather than
    // assumed to be the last.
    const int row = form->Grid()->currentIndex().row();
    // Writing the name fills PY_ at once, before any save, with one initial for each character:
    // 收银台三 (shou yin tai san) gives SYTS.
    SetCell(*form, row, "NAME_", QStringLiteral("收银台三"));
    EXPECT_EQ(form->Model().index(row, form->Model().ColumnOfField(QStringLiteral("PY_"))).data().toString(), QStringLiteral("SYTS"));
    SetCell(*form, row, "Code_", QStringLiteral("03"));
    // the focus stays on a row with unsent changes
    form->UpdateActions();
    EXPECT_TRUE(form->aiSave->isEnabled());
    EXPECT_FALSE(form->aiRefresh->isEnabled());
    // An attempt to leave the unsent row for row 0; the next check shows that the focus did not
    // move.
    form->Grid()->setCurrentIndex(form->Model().index(0, 0));
    EXPECT_EQ(form->Grid()->currentIndex().row(), row);
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    // Neither the shop nor the CD_ stamp was typed above, so this also proves that saving fills
    // them in: shop 2 and a CD_ that is not null.
    EXPECT_EQ(One("SELECT NAME_ || '|' || PY_ || '|' || SHOP_ID || '|' || IIF(CD_ IS NULL, 'no', 'yes') FROM POS WHERE CODE_ = '03'"), "收银台三|SYTS|2|yes");
}

// The list holds the tills of the session's shop, one of no shop the main shop's: the branch's clerk
// his shop's alone, the main shop's clerk the main shop's, the administrator every shop's (plain SQL).
TEST_F(Members, TheTerminalListHoldsTheTillsOfTheClerksShopAndTheAdministratorsEvery) {
    // the demo clerk, and the branch's clerk made from him, hold the screen
    Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, " +
            std::to_string(0x2482060F00D3D028) + ", 0, -1)");
    // This comes after the permit was inserted: the branch's clerk is made from clerk 10101, and
    // only 10101 is given the permit above.
    AddBranchShop();
    // Two tills tell the rules apart. 17951 belongs to shop 7, so the branch's clerk and the
    // administrator see it; 17952, below, has no shop, so the main shop's clerk and the
    // administrator see it.
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (17951, '71', '分店收银台', 'FDSYT', 7)");
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (17952, '72', '旧收银台', 'JSYT', NULL)");
    // The condition for the main shop's clerk reads a shop of NULL or 0 as shop 2: NULLIF turns 0
    // into NULL and COALESCE turns NULL into 2. Till 17952 is thereby expected in his list and not
    // in the branch's.
    const struct {
        const char* user;
        const char* password;
        const char* shopOf;  // the tills he is listed, by plain SQL
    } cases[] = {
        {"17101", "123456", "SHOP_ID = 7"},
        {"10101", "123456", "COALESCE(NULLIF(SHOP_ID, 0), 2) = 2"},
        {"0", "admin", "1 = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        LoginAs(c.user, c.password);
        ASSERT_FALSE(HasFatalFailure());
        // The cached tables were loaded under the previous login, so they are read again for the
        // user who has just logged in.
        Framework().GetLookupInterface().LoadAllLookups();
        auto* form = Open<TfmPosInfo>("Pos机管理");
        ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
        std::vector<std::string> listed;
        auto& ds = form->Action().MainTable().Data();
        for (std::size_t r = 0; r < ds.recordCount(); ++r) listed.push_back(std::to_string(ds.visibleRow(r).values[ds.requireField("ID_")].asInt64()));
        // Neither side promises an order, so both are sorted. The ids are text on both sides, so
        // the two sorts follow the same rule.
        std::sort(listed.begin(), listed.end());
        auto stored = Sql(std::string("SELECT ID_ FROM POS WHERE ") + c.shopOf);
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(listed, stored);
        // Names the branch till outright: absent for 10101, listed once for the other two. The
        // user is compared through std::string because comparing two char pointers would compare
        // addresses.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "17951"), c.user == std::string("10101") ? 0 : 1);
    }
}

TEST_F(Members, ATerminalRowIsRefusedBeforeItIsSentWhenNameCodeOrPinyinIsWrong) {
    auto* form = Open<TfmPosInfo>("Pos机管理");
    ASSERT_NE(form, nullptr);
    const std::string before = One("SELECT COUNT(*) FROM POS");
    // Each row has exactly one fault, so the message shows which check refused it. The last one
    // uses code 01, which the first terminal already has.
    const struct {
        const char* name;
        const char* code;
        const char* message;
    } cases[] = {
        {"", "09", "请输入POS机名称！"},
        {"收银台九", "", "请输入编码！"},
        {"收银台九", "01", "您所输入的POS机编号已经存在，请重新输入！"},
    };
    for (const auto& c : cases) {
        form->aiNew->trigger();
        const int row = form->Grid()->currentIndex().row();
        SetCell(*form, row, "NAME_", QString::fromUtf8(c.name));
        SetCell(*form, row, "Code_", QString::fromUtf8(c.code));
        // Cleared in each round so that LastTip cannot return the message of the round before.
        dialogs.tips.clear();
        EXPECT_FALSE(form->SaveExecute()) << c.message;
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.message));
        EXPECT_EQ(One("SELECT COUNT(*) FROM POS"), before) << c.message;
        // Drops the refused row. A row with unsent changes holds the focus, so without this the
        // next 新建 would start with the spoiled row still in the grid.
        form->Action().CancelEditing();
    }
}

// Covers the two ways a terminal counts as in use, being online or standing in a bill. Both block
// deletion and a change of the code, but not a change of the name.
TEST_F(Members, ATerminalInUseKeepsItsCodeAndCannotBeDeletedButMayBeRenamed) {
    // the first terminal is online for this client; the second one has a saved bill
    ServiceProxy().GetRetailService().RegisterPos(kPos);
    Execute("UPDATE BILL SET POSID = " + std::to_string(kSecondPos) + " WHERE ID_ = (SELECT FIRST 1 ID_ FROM BILL WHERE CODE_ <> '' ORDER BY ID_)");
    auto* form = Open<TfmPosInfo>("Pos机管理");
    ASSERT_NE(form, nullptr);
    // Both terminals go through the same two refusals. The row number found at the start stays
    // valid for the second one, since the refused deletion removes nothing.
    for (const std::int64_t pos : {kPos, kSecondPos}) {
        const int row = RowOf(*form, pos);
        ASSERT_GE(row, 0);
        form->Grid()->setCurrentIndex(form->Model().index(row, 0));
        dialogs.tips.clear();
        form->DeleteExecute();
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该Pos机已被使用，不能删除！"));
        EXPECT_EQ(One("SELECT COUNT(*) FROM POS WHERE ID_ = " + std::to_string(pos)), "1");

        SetCell(*form, row, "Code_", QStringLiteral("99"));
        EXPECT_FALSE(form->SaveExecute());
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该Pos机已在单据中使用，不能修改编码！"));
        // Puts the old code back, so that the focus can move on to the next terminal and the
        // rename below starts from an unchanged row.
        form->Action().CancelEditing();
    }
    // renaming changes no code: nothing is asked, the name is stored
    const int row = RowOf(*form, kPos);
    // Only the name is written, yet PY_ must follow it: 前台收银 (qian tai shou yin) gives QTSY, while
    // the code stays 01.
    SetCell(*form, row, "NAME_", QStringLiteral("前台收银"));
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(One("SELECT NAME_ || '|' || CODE_ || '|' || PY_ FROM POS WHERE ID_ = " + std::to_string(kPos)), "前台收银|01|QTSY");

    // a terminal neither online nor in a bill goes after the question
    Execute("INSERT INTO POS (ID_, CODE_, NAME_, PY_, SHOP_ID) VALUES (10959, '07', '备用收银台', 'BYSYT', 2)");
    // The terminal was inserted behind the form's back. Until the list is read again RowOf would
    // return -1 for it.
    form->RefreshExecute();
    form->Grid()->setCurrentIndex(form->Model().index(RowOf(*form, 10959), 0));
    form->DeleteExecute();
    EXPECT_EQ(One("SELECT COUNT(*) FROM POS WHERE ID_ = 10959"), "0");
}

// Walks through the three answers on one form: Cancel keeps it open with the change, No drops the
// change and Yes stores it. CanCloseForm only decides whether the form may close, so the form can
// be used again after each call.
TEST_F(Members, LeavingTheTerminalsWithChangesAsksToSaveDiscardOrStay) {
    auto* form = Open<TfmPosInfo>("Pos机管理");
    ASSERT_NE(form, nullptr);
    const int row = RowOf(*form, kPos);
    SetCell(*form, row, "NAME_", QStringLiteral("改名一"));
    dialogs.answers = {TkvAnswer::Cancel};
    EXPECT_FALSE(form->CanCloseForm());
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("POS信息已经修改，是否保存？"));
    dialogs.answers = {TkvAnswer::No};
    EXPECT_TRUE(form->CanCloseForm());
    EXPECT_EQ(One("SELECT NAME_ FROM POS WHERE ID_ = " + std::to_string(kPos)), "收银台一");
    // The answer No has discarded the first change, so a new one is needed for the form to ask
    // again.
    SetCell(*form, row, "NAME_", QStringLiteral("改名二"));
    dialogs.answers = {TkvAnswer::Yes};
    EXPECT_TRUE(form->CanCloseForm());
    EXPECT_EQ(One("SELECT NAME_ FROM POS WHERE ID_ = " + std::to_string(kPos)), "改名二");
}

// --- VIP卡类型设置 -----------------------------------------------------------------------------------

TEST_F(Members, TheCardTypeListShowsEveryTypeAndHowItFavoursItsCards) {
    auto* form = Open<TfmVIPCardType>("VIP卡类型设置");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    EXPECT_EQ(form->Model().rowCount(), std::stoi(One("SELECT COUNT(*) FROM VIPCARDCLASS")));
    const int promotion = form->Model().ColumnOfField(QStringLiteral("PromotionType"));
    // The model holds the stored value and the column's delegate turns it into a word. Asking the
    // delegate for its text checks what the user reads without painting the grid.
    const QString shown = qobject_cast<QStyledItemDelegate*>(form->Grid()->itemDelegateForColumn(promotion))->displayText(form->Model().index(0, promotion).data(), QLocale());
    EXPECT_EQ(shown, QStringLiteral("折扣"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblCount"))->text(), QStringLiteral("合计：3种会员"));
    Screenshot(form, "kvRetail-card-types");
    form->resize(1366, 768);
    Screenshot(form, "kvRetail-card-types-1366");
}

// The pane beside the grid lists the types the grid shows; a click there focuses the grid's row; the
// search filters the loaded types by name or remark (a quote in the text is only a character) and
// 刷新 shows them all again.
TEST_F(Members, TheCardTypePaneFollowsTheGridAndTheSearchFiltersTheLoadedTypes) {
    // Both extra types are inserted before the screen opens, so they are among the loaded ones.
    // The doubled quote in the second name is SQL escaping; the stored name is 老顾客's 卡.
    Execute("INSERT INTO VIPCARDCLASS (ID_, NAME_, CANSCORE, PROMOTIONTYPE, REMARK) VALUES (10911, 'Staff', 0, 0, '员工专用')");
    Execute("INSERT INTO VIPCARDCLASS (ID_, NAME_, CANSCORE, PROMOTIONTYPE, REMARK) VALUES (10912, '老顾客''s 卡', 0, 0, NULL)");
    auto* form = Open<TfmVIPCardType>("VIP卡类型设置");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    // The two lambdas read the pane and the grid afresh on each call, so the same comparison can
    // be repeated after a click, a search or a refresh.
    const auto pane = [form] {
        QStringList names;
        for (int i = 0; i < form->ClassTree->topLevelItemCount(); ++i) names << form->ClassTree->topLevelItem(i)->text(0);
        return names;
    };
    const auto grid = [form] {
        QStringList names;
        for (int r = 0; r < form->Model().rowCount(); ++r) names << form->Model().index(r, 0).data().toString();
        return names;
    };
    EXPECT_TRUE(form->pcIndexMode->isVisible());
    EXPECT_FALSE(form->pcIndexMode->isTabVisible(1));
    EXPECT_EQ(pane().size(), std::stoi(One("SELECT COUNT(*) FROM VIPCARDCLASS")));
    EXPECT_EQ(pane(), grid());

    auto* staff = form->ClassTree->topLevelItem(static_cast<int>(pane().indexOf(QStringLiteral("Staff"))));
    // Emits the tree's signal directly, so no mouse position is needed. Afterwards both the grid's
    // focus and the dataset's current record must be on the clicked type.
    form->ClassTree->itemClicked(staff, 0);
    EXPECT_EQ(form->Grid()->currentIndex().row(), RowOf(*form, 10911));
    EXPECT_EQ(form->Action().MainTable().Data().value("ID_").asInt64(), 10911);

    const struct {
        const char* text;
        // The names expected after the search. 会员 has to match the three demo types and neither of
        // the two inserted ones.
        QStringList shown;
    } searches[] = {
        {"staff", {QStringLiteral("Staff")}},         // the name, without regard to case
        {"员工", {QStringLiteral("Staff")}},          // the remark
        {"'s", {QStringLiteral("老顾客's 卡")}},      // a quote is a character
        {"会员", {QStringLiteral("普通会员"), QStringLiteral("金卡会员"), QStringLiteral("钻石会员")}},
        {"无此卡", {}},
    };
    for (const auto& s : searches) {
        form->edQueryAny->setText(QString::fromUtf8(s.text));
        form->actQueryAny->trigger();
        QStringList shown = grid();
        // What was found is compared without regard to order. The pane is compared with the grid
        // unsorted further down, because those two must also agree in their order.
        shown.sort();
        QStringList expected = s.shown;
        expected.sort();
        EXPECT_EQ(shown, expected) << s.text;
        EXPECT_EQ(pane(), grid()) << s.text;
        // The count follows the filter and not the table: 3 for 会员 and 0 for 无此卡.
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblCount"))->text(), QStringLiteral("合计：%1种会员").arg(s.shown.size())) << s.text;
    }
    // a type filtered out is not focused from outside the filter
    form->edQueryAny->setText(QStringLiteral("staff"));
    form->actQueryAny->trigger();
    // Type 10901 exists but the filter hides it, so the call must report failure rather than lift
    // the filter.
    EXPECT_FALSE(form->FocusType(10901));
    form->RefreshExecute();
    EXPECT_EQ(grid().size(), std::stoi(One("SELECT COUNT(*) FROM VIPCARDCLASS")));
    EXPECT_TRUE(form->edQueryAny->text().isEmpty());
    // The second way back to the full list: searching with an empty box must lift the filter just
    // as 刷新 does.
    form->edQueryAny->setText(QStringLiteral("staff"));
    form->actQueryAny->trigger();
    form->edQueryAny->clear();
    form->actQueryAny->trigger();
    EXPECT_EQ(pane().size(), std::stoi(One("SELECT COUNT(*) FROM VIPCARDCLASS")));
}

TEST_F(Members, ACardTypeKeepsOnlyTheDiscountItGrantsAndNeedsItsPointsStandards) {
    // A rate is kept only with promotion 0 and discount type 1: 90 is stored as 90.00. The last
    // two rows type 80 and 70 where no rate applies and expect NULL. The first two rows leave one
    // points standard at zero and are refused with the message for that standard.
    const struct {
        const char* name;
        int promotion, discountType;
        const char* rate;
        const char* money;
        const char* score;
        const char* refusal;   // nullptr: stored
        const char* storedRate;
    } cases[] = {
        {"按金额无标准", 0, 0, "", "0", "1", "金额必须大于零！", nullptr},
        {"按金额无积分", 0, 0, "", "10", "0", "积分必须大于零！", nullptr},
        {"统一九折", 0, 1, "90", "10", "1", nullptr, "90.00"},
        {"预设折扣", 0, 0, "80", "10", "1", nullptr, "<null>"},
        {"会员价卡", 1, 1, "70", "10", "1", nullptr, "<null>"},
    };
    for (const auto& c : cases) {
        // A new editor for each case, opened with -1 for a new record, so no input carries over.
        // The cast to a reference throws if the editor opens another form.
        TkvVIPCardTypeEditor editor;
        auto& form = dynamic_cast<TfmVIPCardTypeEdit&>(editor.Open(-1));
        Line(form, "edName")->setText(QString::fromUtf8(c.name));
        qobject_cast<QComboBox*>(form.Control(QStringLiteral("rgPromotionType")))->setCurrentIndex(c.promotion);
        qobject_cast<QComboBox*>(form.Control(QStringLiteral("rgDiscountType")))->setCurrentIndex(c.discountType);
        // setText also works on a disabled box, so the rate really is entered in the cases that do
        // not grant one. That makes the stored NULL a proof that saving clears it, and not merely
        // that nothing was typed.
        Line(form, "edDiscountRate")->setText(QString::fromUtf8(c.rate));
        Line(form, "edMoneyStandard")->setText(QString::fromUtf8(c.money));
        Line(form, "edScoreStandard")->setText(QString::fromUtf8(c.score));
        // what may be filled follows the choices
        EXPECT_EQ(form.Control(QStringLiteral("edDiscountRate"))->isEnabled(), c.promotion == 0 && c.discountType == 1) << c.name;
        EXPECT_EQ(form.Control(QStringLiteral("rgDiscountType"))->isEnabled(), c.promotion == 0) << c.name;
        dialogs.tips.clear();
        form.actSave->trigger();
        const std::string stored = One(std::string("SELECT COALESCE(CAST(DISCOUNTRATE AS NUMERIC(18,2)), '<null>') FROM VIPCARDCLASS WHERE NAME_ = '") + c.name + "'");
        if (c.refusal) {
            EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.refusal)) << c.name;
            EXPECT_EQ(stored, "<none>") << c.name;
        } else {
            EXPECT_EQ(stored, c.storedRate) << c.name << " " << dialogs.LastTip().toStdString();
        }
    }
    // a type that earns no points is not asked for its standards
    TkvVIPCardTypeEditor editor;
    auto& form = dynamic_cast<TfmVIPCardTypeEdit&>(editor.Open(-1));
    Line(form, "edName")->setText(QStringLiteral("不积分卡"));
    qobject_cast<QCheckBox*>(form.Control(QStringLiteral("cbCanScore")))->setChecked(false);
    EXPECT_FALSE(form.Control(QStringLiteral("rgScoreType"))->isEnabled());
    form.actSave->trigger();
    // The discount rates were not touched in the editor, so the two ones are the values a new type
    // starts with.
    EXPECT_EQ(One("SELECT CANSCORE || '|' || PREDISCRATE || '|' || CAST(SPECIALSCORERATE AS INTEGER) FROM VIPCARDCLASS WHERE NAME_ = '不积分卡'"), "0|1|1");
    Screenshot(&form, "kvRetail-card-type-editor");
}

TEST_F(Members, ACardTypeWithCardsStaysAndAnUnusedOneIsDeleted) {
    Execute("INSERT INTO VIPCARDCLASS (ID_, NAME_, CANSCORE, PROMOTIONTYPE) VALUES (10909, '临时卡', 0, 0)");
    auto* form = Open<TfmVIPCardType>("VIP卡类型设置");
    ASSERT_NE(form, nullptr);
    form->Grid()->setCurrentIndex(form->Model().index(RowOf(*form, 10901), 0));
    form->DeleteExecute();
    // The question comes first and the refusal only after it, so both must have been shown for a
    // type that has cards.
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("确定要删除选中的VIP类型吗？"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该VIP类型已经有VIP卡在使用，不能删除！"));
    EXPECT_EQ(One("SELECT COUNT(*) FROM VIPCARDCLASS WHERE ID_ = 10901"), "1");
    form->Grid()->setCurrentIndex(form->Model().index(RowOf(*form, 10909), 0));
    form->DeleteExecute();
    EXPECT_EQ(One("SELECT COUNT(*) FROM VIPCARDCLASS WHERE ID_ = 10909"), "0");
    // The deleted type must also leave the grid without a refresh.
    EXPECT_EQ(RowOf(*form, 10909), -1);
}

// --- VIP管理 ---------------------------------------------------------------------------------------

TEST_F(Members, WithoutACardTypeTheMemberListDoesNotOpenAndOffersTheCardTypes) {
    // Histories and bills point at cards, and cards at their types, so the rows are cleared from
    // the outside in; in another order a row would still refer to one already gone.
    Execute("DELETE FROM VIPSCOREHISTORY");
    Execute("UPDATE BILL SET CARD_ID = NULL");
    Execute("DELETE FROM VIPCARD");
    Execute("DELETE FROM VIPCARDCLASS");
    // Declining must open neither screen. Accepting, further down, opens the card types, but still
    // not the member list, since there is no type yet.
    dialogs.answers = {TkvAnswer::No};
    ActionController().ExecuteAction(QStringLiteral("VIP管理"));
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("请先建立 “VIP卡类型” 信息, 是否添加“VIP卡类型”信息？"));
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("VIP管理")), nullptr);
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("VIP卡类型设置")), nullptr);
    dialogs.answers = {TkvAnswer::Yes};
    ActionController().ExecuteAction(QStringLiteral("VIP管理"));
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("VIP管理")), nullptr);
    EXPECT_NE(ActionController().OpenAction(QStringLiteral("VIP卡类型设置")), nullptr);
}

TEST_F(Members, TheMemberListShowsTheCardsOfATypeAndTheBirthdayList) {
    auto* form = Open<TfmVIPManager>("VIP管理");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    // The screen picks a type itself when it opens; the expected number of rows is counted for
    // that type.
    const auto classId = form->Action().CurrentClassId;
    EXPECT_EQ(form->Model().rowCount(), std::stoi(One("SELECT COUNT(*) FROM VIPCARD WHERE VIPCARDCLASS_ID = " + std::to_string(classId))));
    EXPECT_EQ(form->ScoringTypes().size(), 3u);
    form->UpdateActions();
    EXPECT_TRUE(form->actScoreManage->isEnabled());
    EXPECT_EQ(Bar(form->ToolBar()), (QStringList{"新建", "修改", "删除", "刷新", "|", "打印", "打印预览", "打印样式", "生成电子表格", "|",
                                                 "消费查询", "积分管理", "|", "列配置", "退出"}));
    Screenshot(form, "kvRetail-members");
    form->resize(1366, 768);
    Screenshot(form, "kvRetail-members-1366");

    // text messages: the selected cards with a telephone, one message per telephone
    Execute("UPDATE VIPCARD SET TEL = '13611110001' WHERE ID_ = 10913");
    // The telephone was changed by SQL, so the form has to read the cards again before it can
    // collect recipients.
    form->RefreshExecute();
    form->Grid()->selectAll();
    form->UpdateActions();
    EXPECT_TRUE(form->actSendSMS->isEnabled());
    const auto recipients = form->SmsRecipients();
    // One fewer than the rows shown: cards sharing a telephone count once, and 13611110001 has
    // just been given to card 10913.
    EXPECT_EQ(recipients.size(), form->Model().rowCount() - 1);
    EXPECT_EQ(recipients.front(), (QPair<QString, QString>{QStringLiteral("13611110001"), QStringLiteral("赵雪")}));

    // the birthday list: the cards whose birthday comes within the configured days
    ClientConfig().SetDBValue(QStringLiteral("VIPBirthPromptBeforeDays"), QStringLiteral("366"));
    TkvParams params;
    params.AddParam(QStringLiteral("VIPBirthPrompt"), 1);
    QStringList windows;
    // SetHook returns the hook it replaces, which is put back after the call. The lambda holds a
    // reference to the local list, so it must not outlive this test.
    auto previous = TkvProgress::SetHook([&](const TkvProgress& p) { windows << p.Title(); });
    // The screen is already open; the parameter switches that same form to the birthday list,
    // which is why the old pointer is still used for the row count below.
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("VIP管理"), params));
    TkvProgress::SetHook(previous);
    // value() gives an empty string for an index outside the list, so a run without any window
    // fails here instead of crashing.
    EXPECT_EQ(windows.value(windows.size() - 1), QStringLiteral("正在获取VIP信息，请稍候...")) << "the birthday list under its window";
    EXPECT_FALSE(TkvProgress::Active());
    const auto expected = One(
        "SELECT COUNT(*) FROM VIPCARD WHERE COALESCE(BIRTHPROMPT, 0) = 1 AND EXISTS (SELECT 1 FROM P_BIRTHDAY_PROMPTDATE(VIPCARD.BIRTHDAY, 366) "
        "WHERE APROMPTDATE <= CURRENT_DATE AND CURRENT_DATE <= ANEWBIRTHDAY)");
    EXPECT_EQ(form->Model().rowCount(), std::stoi(expected));
    EXPECT_GT(form->Model().rowCount(), 0);
}

TEST_F(Members, TheCardEditorRefusesBadInputInOrderAndStoresAGoodCard) {
    // Each case spoils one field of an otherwise good card. A code of blanks counts as empty,
    // VIP９１ has full-width digits, VIP0001 is already taken, and a validity date equal to today's
    // issue date is refused because it must be later.
    const struct {
        const char* message;
        std::function<void(TfmVIPEdit&)> spoil;
    } cases[] = {
        {"请输入VIP卡号!", [](TfmVIPEdit& f) { Line(f, "edCode")->setText(QStringLiteral("  ")); }},
        {"会员卡编号中不能包含全角字符或汉字！", [](TfmVIPEdit& f) { Line(f, "edCode")->setText(QStringLiteral("VIP９１")); }},
        {"请输入持卡人姓名!", [](TfmVIPEdit& f) { Line(f, "edName")->setText(QString()); }},
        {"VIP卡号发生重复，请检查!", [](TfmVIPEdit& f) { Line(f, "edCode")->setText(QStringLiteral("VIP0001")); }},
        {"有效日期不能小于或等于发卡日期!",
         [](TfmVIPEdit& f) { qobject_cast<QDateEdit*>(f.Control(QStringLiteral("edValidityDate")))->setDate(QDate::currentDate()); }},
    };
    const auto fill = [](TfmVIPEdit& f) {
        Line(f, "edCode")->setText(QStringLiteral("VIP0091"));
        Line(f, "edName")->setText(QStringLiteral("林小雨"));
        Line(f, "edTel")->setText(QStringLiteral("13900000091"));
    };
    for (const auto& c : cases) {
        TkvVIPEditor editor;
        // The preset has to be set before Open, which creates the new card in that type; the
        // stored card below is checked for 10902.
        editor.ClassPreset = 10902;
        auto& form = dynamic_cast<TfmVIPEdit&>(editor.Open(-1));
        fill(form);
        c.spoil(form);
        dialogs.tips.clear();
        form.actSave->trigger();
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.message));
        // Looks for the name or the code, because a spoiled card keeps at least one of the two and
        // would otherwise slip through unnoticed.
        EXPECT_EQ(One("SELECT COUNT(*) FROM VIPCARD WHERE NAME_ = '林小雨' OR CODE_ = 'VIP0091'"), "0") << c.message;
    }
    TkvVIPEditor editor;
    editor.ClassPreset = 10902;
    auto& form = dynamic_cast<TfmVIPEdit&>(editor.Open(-1));
    fill(form);
    Line(form, "edPassword")->setText(QStringLiteral("654321"));
    Screenshot(&form, "kvRetail-member-editor");
    form.actSave->trigger();
    // Only the code, name, telephone and password were entered. The type comes from the preset,
    // LXY from the name 林小雨, and sex, shop, points and validity date from the defaults of a new
    // card.
    EXPECT_EQ(One("SELECT VIPCARDCLASS_ID || '|' || PY_ || '|' || SEX || '|' || SHOPID || '|' || CAST(CURSCORE AS INTEGER) || '|' || "
                  "IIF(VALIDITYDATE > CURRENT_DATE, 'valid', 'expired') FROM VIPCARD WHERE CODE_ = 'VIP0091'"),
              "10902|LXY|男|2|0|valid");
    // the password is stored hashed, never shown, and kept when the box stays empty
    const std::string hash = One("SELECT PASSWD FROM VIPCARD WHERE CODE_ = 'VIP0091'");
    EXPECT_NE(hash, "654321");
    // rfind from position 0 can only match at the very start, so this tests the prefix of the
    // stored hash.
    EXPECT_EQ(hash.rfind("pbkdf2$", 0), 0u);
    EXPECT_TRUE(Line(form, "edPassword")->text().isEmpty());
    // A second save with the password box empty. The stored hash must come out identical; treating
    // the empty box as a new password would replace it.
    qobject_cast<QPlainTextEdit*>(form.Control(QStringLiteral("edRemark")))->setPlainText(QStringLiteral("常客"));
    form.actSave->trigger();
    EXPECT_EQ(One("SELECT PASSWD || '|' || REMARK FROM VIPCARD WHERE CODE_ = 'VIP0091'"), hash + "|常客");
}

TEST_F(Members, ThePhotoIsAJpegOfAtMost512KAndTravelsWithTheCard) {
    kvclienttest::TempFolder folder("vip-photo-");
    // The file closes when f goes out of scope on return, so its bytes are written out before the
    // editor reads the path.
    const auto write = [&](const char* name, QByteArray bytes) {
        const QString path = QString::fromStdString((folder.Path() / name).string());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // Exactly the allowed size, so the limit is inclusive; the next file is one byte longer and
    // must fail. The bytes FF D8 open a JPEG and the rest is filler, so the file passes without
    // being a decodable picture.
    QByteArray jpeg(kMaxVIPPhotoBytes, 'x');
    jpeg[0] = static_cast<char>(0xFF);
    jpeg[1] = static_cast<char>(0xD8);
    const QString exact = write("exact.jpg", jpeg);
    const QString tooBig = write("big.jpg", jpeg + "y");
    // A small file with the PNG signature under a .jpg name: the size is fine and the name fits,
    // so only the content can cause the refusal. The length is given explicitly for the binary
    // text.
    const QString png = write("png.jpg", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p'));

    TkvVIPEditor editor;
    auto& form = dynamic_cast<TfmVIPEdit&>(editor.Open(10913));
    EXPECT_FALSE(form.LoadPhotoFile(tooBig));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("图片文件太大,请选择低于512K字节的图片文件!"));
    EXPECT_FALSE(form.LoadPhotoFile(png));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("图片文件格式不是JPG格式!"));
    // Neither refused file may leave a trace, or the editor would ask to save a card that nobody
    // changed.
    EXPECT_FALSE(editor.Modified());
    // a double click on the photo chooses the file
    TfmVIPEdit::ChoosePhotoHook = [&] { return exact; };
    QTest::mouseDClick(form.edPhoto, Qt::LeftButton);
    TfmVIPEdit::ChoosePhotoHook = nullptr;
    EXPECT_TRUE(editor.Modified());
    form.actSave->trigger();
    EXPECT_EQ(One("SELECT OCTET_LENGTH(PHOTO) FROM VIPPHOTO WHERE VIPID = 10913"), std::to_string(kMaxVIPPhotoBytes));
    EXPECT_FALSE(editor.Modified());
}

TEST_F(Members, AnUnusedCardsPointsFollowItsInitialPointsAndACopyStartsWithNone) {
    TkvVIPEditor editor;
    auto& form = dynamic_cast<TfmVIPEdit&>(editor.Open(10917));
    EXPECT_FALSE(editor.CardUsed());
    EXPECT_TRUE(form.Control(QStringLiteral("edIniScore"))->isEnabled());
    Line(form, "edIniScore")->setText(QStringLiteral("50"));
    form.actSave->trigger();
    // Only the initial points were entered. For a card that no bill uses, the current points are
    // set to the same value, so 50 gives 50|50.
    EXPECT_EQ(One("SELECT CAST(INISCORE AS INTEGER) || '|' || CAST(CURSCORE AS INTEGER) FROM VIPCARD WHERE ID_ = 10917"), "50|50");

    // a card in a bill keeps its points and its initial points are fixed
    Execute("UPDATE BILL SET CARD_ID = 10912 WHERE ID_ = (SELECT FIRST 1 ID_ FROM BILL ORDER BY ID_)");
    TkvVIPEditor used;
    auto& usedForm = dynamic_cast<TfmVIPEdit&>(used.Open(10912));
    EXPECT_TRUE(used.CardUsed());
    EXPECT_FALSE(usedForm.Control(QStringLiteral("edIniScore"))->isEnabled());

    // copy and new: the holder's data, not the money, points or password
    usedForm.actCopyAndNew->trigger();
    auto& ds = used.Table();
    EXPECT_TRUE(used.IsNew());
    EXPECT_EQ(ValueText(ds.value("NAME_")), QStringLiteral("李明"));
    EXPECT_TRUE(ValueText(ds.value("CODE_")).isEmpty());
    EXPECT_EQ(ds.value("CURSCORE").asDouble(), 0);
    EXPECT_EQ(ds.value("INISCORE").asDouble(), 0);
    EXPECT_TRUE(ds.isNull("PASSWD"));
}

TEST_F(Members, ACardInABillStaysAndAnUnusedCardIsDeleted) {
    Execute("UPDATE BILL SET CARD_ID = 10911 WHERE ID_ = (SELECT FIRST 1 ID_ FROM BILL ORDER BY ID_)");
    auto* form = Open<TfmVIPManager>("VIP管理");
    ASSERT_NE(form, nullptr);
    // The grid holds the cards of one type at a time, so the type of cards 10911 and 10917 is
    // loaded first; otherwise RowOf could return -1.
    form->LoadClass(10901);
    form->Grid()->setCurrentIndex(form->Model().index(RowOf(*form, 10911), 0));
    form->DeleteExecute();
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("确定要删除选中的VIP卡吗？"));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该VIP卡已经在单据使用，不能删除！"));
    EXPECT_EQ(One("SELECT COUNT(*) FROM VIPCARD WHERE ID_ = 10911"), "1");
    form->Grid()->setCurrentIndex(form->Model().index(RowOf(*form, 10917), 0));
    form->DeleteExecute();
    EXPECT_EQ(One("SELECT COUNT(*) FROM VIPCARD WHERE ID_ = 10917"), "0");
}

// --- VIP积分管理 -----------------------------------------------------------------------------------

TEST_F(Members, PointsAreRaisedAndLoweredByHandWithinTheCurrentPoints) {
    TkvParams params;
    // p1 is the card type whose cards are listed and p2 the card to focus; the row count and the
    // current record below check one each.
    params.AddParam(QStringLiteral("p1"), 10901);
    params.AddParam(QStringLiteral("p2"), 10913);
    QStringList windows;
    // The hook stays in place until the form has been shown, since the cards are loaded only then
    // and their progress window has to be caught.
    auto previous = TkvProgress::SetHook([&](const TkvProgress& p) { windows << p.Title(); });
    ASSERT_TRUE(ActionController().ExecuteWithParams(QStringLiteral("VIP积分管理"), params)) << dialogs.LastTip().toStdString();
    auto* form = dynamic_cast<TfmVIPScore*>(ActionController().OpenAction(QStringLiteral("VIP积分管理"))->Form());
    ASSERT_NE(form, nullptr);
    form->resize(1024, 700);
    form->show();
    // the type's cards, loaded as the screen shows, under their window
    TkvProgress::SetHook(previous);
    EXPECT_TRUE(windows.contains(QStringLiteral("正在获取VIP信息，请稍候..."))) << windows.join(u'|').toStdString();
    EXPECT_FALSE(TkvProgress::Active());
    EXPECT_EQ(form->Model().rowCount(), std::stoi(One("SELECT COUNT(*) FROM VIPCARD WHERE VIPCARDCLASS_ID = 10901")));
    EXPECT_EQ(form->Action().MainTable().Data().value("ID_").asInt64(), 10913);
    form->UpdateActions();
    EXPECT_TRUE(form->actScoreProcess->isEnabled());
    Screenshot(form, "kvRetail-points");
    form->resize(1366, 768);
    Screenshot(form, "kvRetail-points-1366");

    // The cases build on each other and must stay in this order. The card starts at 45; 0.00 and a
    // reduction by 46 are refused and leave 45; adding 10 gives 55; taking away 55 gives 0, so
    // reducing by the full amount is allowed and one point more is not.
    const struct {
        bool reduce;
        const char* amount;
        const char* refusal;
        const char* after;  // CURSCORE
    } cases[] = {
        {false, "0.00", "冲减分数必须大于零！", "45"},
        {true, "46", "冲减分数不能大于当前积分！", "45"},
        {false, "10", nullptr, "55"},
        {true, "55", nullptr, "0"},
    };
    for (const auto& c : cases) {
        // The card is opened anew for each case, so the limit for a reduction is taken from the
        // points the case before left.
        TkvVIPScoreEditor editor;
        auto& edit = dynamic_cast<TfmVIPScoreEdit&>(editor.Open(10913));
        (c.reduce ? edit.rbReduce : edit.rbAdd)->setChecked(true);
        edit.edScore->setText(QString::fromUtf8(c.amount));
        edit.edDescript->setText(QStringLiteral("手工调整"));
        if (c.after == std::string("55")) Screenshot(&edit, "kvRetail-points-editor");
        dialogs.tips.clear();
        edit.actSave->trigger();
        if (c.refusal) EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.refusal));
        else EXPECT_FALSE(editor.Modified()) << dialogs.LastTip().toStdString();
        // Checked after refusals too, so a message shown while the points change anyway would
        // still fail.
        EXPECT_EQ(One("SELECT CAST(CURSCORE AS INTEGER) FROM VIPCARD WHERE ID_ = 10913"), c.after) << c.amount;
    }
    // the two changes made, and nothing for the refused ones
    EXPECT_EQ(One("SELECT COUNT(*) FROM VIPSCOREHISTORY WHERE CARDID = 10913"), "2");

    // a type without points: the card cannot be opened for adjustment
    Execute("UPDATE VIPCARDCLASS SET CANSCORE = 0 WHERE ID_ = 10901");
    // The type was changed by SQL, so the form has to load it again before the action's state can
    // follow.
    form->RefreshExecute();
    form->UpdateActions();
    EXPECT_FALSE(form->actScoreProcess->isEnabled());
}

} // namespace
