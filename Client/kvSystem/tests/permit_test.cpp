// "系统授权" against the demo account set, with kvBaseInfo's screens registered as the host brings
// them: the check grid from what each action declares, its cascade, the save in one call seen at
// the clerk's next login, the other pages, the copy through the server's procedure and the server's
// refusal of a clerk without the right who sends the rights by hand.
#include "ModuleClientFixture.hpp"

#include "ScreenHelpers.hpp"
#include "fuPermit.hpp"

#include "fuBaseInfo.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QTabWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace kvpermittest {
namespace {

using namespace kv::client;
using kv::sysmodule::TfmPermit;
using kv::sysmodule::TfmPickUser;
using kv::sysmodule::TkvPermitAction;
using kvclienttest::Screenshot;
using kvsystemtest::ScreenshotOnScreens;
namespace rm = zembra::remoting;
namespace zd = zembra::data;

constexpr std::int64_t kPaymentTypes = 0x5616BE4401049FD0;  // "支付方式"
constexpr std::int64_t kCompany = 0x74954DB500D3D028;       // "基本信息扩展属性": a dialog, only opened
constexpr std::int64_t kPermitScreen = 0x6DDE42950104A00C;  // "系统授权"
// The same number is the user id in the rights tables and, as text, the name this clerk logs in
// with.
constexpr std::int64_t kClerk = 10106;

// The shared base of the rights tests. They work on the editor's controls, through PermitCell and
// the lists, then check either the editor's own items through Action() or the stored rows through
// Sql and Flags. A login as the clerk, or a separate connection to the server, shows what those
// rows mean outside the editor.
class PermitEditor : public kvsystemtest::ModuleClient {
protected:
    // A question nobody answered is cancelled.
    PermitEditor() : ModuleClient(TkvAnswer::Cancel) {}
    void SetUp() override {
        ModuleClient::SetUp();
        if (HasFatalFailure()) return;
        auto* accounts = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("ACCOUNT"));
        if (!accounts || !accounts->Active()) Framework().GetLookupInterface().LoadAllLookups();
        controller->RegisterModuleActions();
        // the master-data screens whose rights the editor shows
        UseModule("kvBaseInfo");
        if (HasFatalFailure()) return;
        // The editor is opened last because its grid is made from the actions registered by then.
        form = OpenPermit();
        ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    }
    TfmPermit* OpenPermit() { return Open<TfmPermit>("系统授权"); }
    TkvPermitAction& Action() { return *static_cast<TkvPermitAction*>(form->GetActionObject()); }
    // Setting the item's check state fires the grid's change signal, as a click would, so the
    // cascade runs too. The tests put the action's group on show before they call this.
    void Check(std::int64_t action, int type, bool on) {
        auto* cell = form->PermitCell(action, type);
        ASSERT_NE(cell, nullptr) << "no cell of type " << type;
        cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Reads the value kept under Qt::UserRole, not the check mark. A cell that is not found counts
    // as unchecked, so false here does not prove that the cell exists.
    bool Checked(std::int64_t action, int type) {
        auto* cell = form->PermitCell(action, type);
        return cell && cell->data(Qt::UserRole).toInt() == 1;
    }
    // Gives the flags if exactly one row exists, otherwise "rows: N", so a missing row and a
    // duplicate both fail a comparison with a number.
    std::string Flags(std::int64_t user, std::int64_t action) {
        const auto rows = Sql("SELECT PERMITFLAGS FROM PERMIT WHERE USER_ID = " + std::to_string(user) +
                              " AND ACTIONID = " + std::to_string(action));
        return rows.size() == 1 ? rows.front() : "rows: " + std::to_string(rows.size());
    }
    void TearDown() override {
        CloseScreens();
        ModuleClient::TearDown();
    }
    TfmPermit* form = nullptr;
};

TEST_F(PermitEditor, TheGridOfAGroupHasAColumnPerDeclaredTypeAndChecksOnlyWhereTheActionDeclaresIt) {
    ASSERT_TRUE(form->LocateUser(kClerk));
    form->lbPermitType->setCurrentRow(1);  // 基本信息
    QStringList headers;
    // Rights start at column 3, after the hidden id, column 1 and the caption. Type numbers have
    // gaps (5 is followed by 9), so a type cannot be turned into a column by adding 3; PermitCell
    // finds the cell.
    for (int c = 3; c < form->cvPermit_New->columnCount(); ++c) headers << form->cvPermit_New->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"使用", "新建", "修改", "删除", "打印", "打印预览", "快速导出"}));
    EXPECT_TRUE(form->cvPermit_New->isColumnHidden(0));
    EXPECT_EQ(form->cvPermit_New->horizontalHeaderItem(2)->text(), QStringLiteral("功能名称"));
    // Rows in ascending action id; the company dialog offers only "使用".
    std::vector<std::int64_t> ids;
    // The ids are compared as 64-bit numbers, since as text "10" would sort before "9".
    for (int r = 0; r < form->cvPermit_New->rowCount(); ++r) ids.push_back(form->cvPermit_New->item(r, 0)->text().toLongLong());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Both cells exist in the row; a right the action does not declare has a cell without the
    // checkable flag.
    EXPECT_TRUE(form->PermitCell(kCompany, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(form->PermitCell(kCompany, 1)->flags() & Qt::ItemIsUserCheckable);
    // A group without any registered action shows the caption column alone.
    form->lbPermitType->setCurrentRow(13);
    EXPECT_EQ(form->cvPermit_New->rowCount(), 0);
    EXPECT_EQ(form->cvPermit_New->columnCount(), 3);
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->lbPermitType->setCurrentRow(1);
        form->resize(size);
        Screenshot(form, QStringLiteral("kvSystem-permit-actions-%1").arg(size.width()));
    }
}

TEST_F(PermitEditor, CheckingCascadesToOpenAndUncheckingOpenClearsTheRowOnly) {
    ASSERT_TRUE(form->LocateUser(kClerk));
    form->lbPermitType->setCurrentRow(1);
    // Starts from an empty grid, so an open right found ticked after the next line can come from
    // the cascade alone.
    form->actUnselectAll->trigger();
    Check(kPaymentTypes, 3, true);  // delete needs open
    EXPECT_TRUE(Checked(kPaymentTypes, 0));
    // With everything granted, clearing 使用 must empty the other six types of that row, while the
    // company row keeps its own tick.
    form->actGrantAll->trigger();
    Check(kPaymentTypes, 0, false);
    for (int type : {0, 1, 2, 3, 4, 5, 9}) EXPECT_FALSE(Checked(kPaymentTypes, type)) << type;
    EXPECT_TRUE(Checked(kCompany, 0));
    // Switching groups keeps what was ticked.
    form->lbPermitType->setCurrentRow(0);
    form->lbPermitType->setCurrentRow(1);
    EXPECT_FALSE(Checked(kPaymentTypes, 1));
    EXPECT_TRUE(Checked(kCompany, 0));
    // Grant all reaches the groups not on show too.
    EXPECT_EQ(Action().Items().at(kPermitScreen).PermitFlags, 1);
}

// "保存" tells that the rights are stored ("保存成功！"); on a screen 1024 wide every screen's name reads
// whole in its group's grid, the query module's long ones ("销售退货明细查询(按商品)") among them.
TEST_F(PermitEditor, SavingSaysSoAndEveryScreenNameReadsWholeAt1024) {
    UseModule("kvQueries");
    // Closing the screens leaves the old form pointer stale, so form is assigned again before it
    // is used.
    CloseScreens();
    form = OpenPermit();  // the rights of the screens the module brought
    ASSERT_NE(form, nullptr);
    form->resize(1024, 768);
    // Lets Qt lay out the resized form before widths are measured.
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->LocateUser(kClerk));
    auto* grid = form->cvPermit_New;
    // Qt's item delegate pads text by the focus frame margin plus 1 pixel on either side. With a
    // margin of 2 that is 2 * (2 + 1) = 6, so a name 150 pixels wide needs a column of 156.
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    QStringList seen;
    // Filled with the group that holds the query screens, found by a screen's name instead of a
    // fixed row; -1 means not found and stops the test after the loop.
    int queries = -1;
    for (int group = 0; group < form->lbPermitType->count(); ++group) {
        form->lbPermitType->setCurrentRow(group);
        QCoreApplication::processEvents();
        for (int r = 0; r < grid->rowCount(); ++r) {
            const QString name = grid->item(r, 2)->text();
            seen << name;
            if (name == QStringLiteral("销售退货明细查询(按商品)")) queries = group;
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(name) + margins, grid->columnWidth(2)) << name.toStdString();
        }
    }
    ASSERT_GE(queries, 0) << "the query screens are listed";
    form->lbPermitType->setCurrentRow(queries);
    for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        form->resize(size);
        Screenshot(form, QStringLiteral("kvSystem-permit-query-names-%1").arg(size.width()));
    }
    form->lbPermitType->setCurrentRow(1);  // 基本信息
    Check(kPaymentTypes, 0, true);
    form->actSave->trigger();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功！"));
    // Bit 0 alone is tested, because the other bits depend on what was stored before. Without
    // exactly one row, std::stoll throws on the "rows: " text and the test fails.
    EXPECT_EQ(std::stoll(Flags(kClerk, kPaymentTypes)) & 1, 1);
}

TEST_F(PermitEditor, StoredBitsOfUndeclaredTypesLoadWithoutThemAndHigherBitsStay) {
    // 支付方式 declares 0-5 and 9; the company dialog only 0.
    const struct {
        // Type n is stored as bit n. The first case stores bits 0, 6 and 9, 1 + 64 + 512 = 577,
        // and loads 513, as type 6 is not declared. 0x7FF has bits 0 to 10 set and comes down to 1
        // for the company dialog. In the last case bit 12 lies above those and is kept: 4097 stays
        // 4097.
        std::int64_t action, stored, loaded;
    } cases[] = {
        {kPaymentTypes, (1 << 0) | (1 << 6) | (1 << 9), (1 << 0) | (1 << 9)},
        {kCompany, 0x7FF, 1},
        {kCompany, (std::int64_t(1) << 12) | 1, (std::int64_t(1) << 12) | 1},
    };
    for (const auto& c : cases) {
        SetPermit(kClerk, c.action, c.stored);
        // The row was changed behind the editor, so moving to another user and back makes it load
        // the clerk's rights afresh.
        form->LocateUser(10101);
        form->LocateUser(kClerk);
        EXPECT_EQ(Action().Items().at(c.action).PermitFlags, c.loaded) << c.action << " " << c.stored;
    }
}

TEST_F(PermitEditor, RightsGivenToAClerkAreTheOnesHisNextLoginEnables) {
    // SetPermit with -1 leaves no row for the action, so the save below has to insert one.
    SetPermit(kClerk, kPaymentTypes, -1);
    ASSERT_TRUE(form->LocateUser(kClerk));
    form->lbPermitType->setCurrentRow(1);
    for (int type : {0, 1, 2, 3, 4, 5, 9}) Check(kPaymentTypes, type, false);
    Check(kPaymentTypes, 1, true);  // new, which brings open along
    ASSERT_TRUE(form->Save()) << dialogs.LastTip().toStdString();
    // Bits 0 and 1, 1 + 2 = 3: the right to create and the right to open that came with it.
    EXPECT_EQ(Flags(kClerk, kPaymentTypes), "3");
    // After a save every registered action has a row for the user, flags 0 included.
    const auto registered = ActionRepository().GetFullActionList();
    int missing = 0;
    for (const auto& a : registered)
        if (Flags(kClerk, a.Id).rfind("rows", 0) == 0) ++missing;
    EXPECT_EQ(missing, 0);
    // Saving again writes no second row.
    ASSERT_TRUE(form->Save());
    EXPECT_EQ(Flags(kClerk, kPaymentTypes), "3");

    // The saved flags are tried through a fresh login. With 3 stored, bit 1 enables aiNew and the
    // absent bit 3 keeps aiDelete off.
    LoginAs("10106", "123456");
    auto* payments = Open<kv::baseforms::TfmBaseInfoForm>("支付方式");
    ASSERT_NE(payments, nullptr) << dialogs.LastTip().toStdString();
    payments->UpdateActions();
    EXPECT_TRUE(payments->aiNew->isEnabled());
    EXPECT_FALSE(payments->aiDelete->isEnabled());
}

TEST_F(PermitEditor, OtherPagesSaveTheirRowsOnceAndPriceLists5To7AreNeverDuplicated) {
    Execute("DELETE FROM PRICEPERMIT WHERE USERID = 10106");
    Execute("DELETE FROM DISCPERMIT WHERE USERID = 10106");
    // One row for list 5 exists beforehand and every list is ticked later, so a save that inserts
    // without looking would leave two.
    Execute("INSERT INTO PRICEPERMIT (ID_, USERID, PRICEID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10106, 5)");
    ASSERT_TRUE(form->LocateUser(kClerk));
    form->OptionBox("查看其它人单据")->setChecked(true);
    form->OptionBox("修改其它人单据")->setChecked(true);
    form->OptionBox("查看其它人单据")->setChecked(false);  // takes "修改其它人单据" along
    EXPECT_FALSE(form->OptionBox("修改其它人单据")->isChecked());
    EXPECT_FALSE(form->OptionBox("修改其它人单据")->isEnabled());
    form->OptionNumber("最低销售折扣权限")->setValue(85.5);
    form->OptionBox("允许发送短信")->setChecked(false);
    for (int r = 0; r < form->grdPricePermit->rowCount(); ++r) form->grdPricePermit->item(r, 1)->setCheckState(Qt::Checked);
    form->grdDiscPermit->item(0, 1)->setCheckState(Qt::Checked);
    // A class ticked takes the classes below along.
    const auto top = Sql("SELECT FIRST 1 C.ID_ FROM SYSCLASSES C WHERE C.CLASSTYPE = 'PARTNERCLASS' AND EXISTS "
                         "(SELECT 1 FROM SYSCLASSES S WHERE S.PARENTID = C.ID_) ORDER BY C.ID_");
    // The class is looked up, not fixed: the lowest-numbered partner class that has one below it.
    // Without such a class the cascade has nothing to show, so the test stops.
    ASSERT_EQ(top.size(), 1u);
    auto* node = form->PartnerClassNode(std::stoll(top.front()));
    ASSERT_NE(node, nullptr);
    // The whole tree is cleared first, so the ticks collected later come from this one node and
    // its cascade.
    for (QTreeWidgetItemIterator it(form->tlPartner); *it; ++it) (*it)->setCheckState(1, Qt::Unchecked);
    node->setCheckState(1, Qt::Checked);
    ASSERT_GT(node->childCount(), 0);
    EXPECT_EQ(node->child(0)->checkState(1), Qt::Checked);
    // A right on a class that is gone goes with the save, for every user.
    Execute("INSERT INTO PERMIT_PARTNERCLASS (ID_, USER_ID, PARTNERCLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, 999999)");

    for (int save = 0; save < 2; ++save) ASSERT_TRUE(form->Save()) << dialogs.LastTip().toStdString();

    EXPECT_EQ(Sql("SELECT NAME_ || '=' || \"VALUE\" FROM USERPERMIT WHERE USERID = 10106 AND NAME_ IN "
                  "('查看其它人单据', '修改其它人单据', '最低销售折扣权限', '允许发送短信') ORDER BY NAME_"),
              (std::vector<std::string>{"修改其它人单据=0", "允许发送短信=0", "最低销售折扣权限=85.5", "查看其它人单据=0"}));
    // HAVING keeps lists with more than one row, so an empty result means no duplicates. Together
    // with the equal counts below, each price list then has exactly one row.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRICEPERMIT WHERE USERID = 10106 GROUP BY PRICEID HAVING COUNT(*) > 1"),
              std::vector<std::string>{});
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRICEPERMIT WHERE USERID = 10106"), Sql("SELECT COUNT(*) FROM PRICENAMES"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM DISCPERMIT WHERE USERID = 10106"), std::vector<std::string>{"1"});
    std::vector<std::string> expected;
    // The expected classes are read from the ticks on screen, with the class id held under
    // UserRole + 1. Both lists are sorted as text, so the order the rows come back in does not
    // matter.
    for (QTreeWidgetItemIterator it(form->tlPartner); *it; ++it)
        if ((*it)->checkState(1) == Qt::Checked) expected.push_back(std::to_string((*it)->data(0, Qt::UserRole + 1).toLongLong()));
    std::sort(expected.begin(), expected.end());
    auto stored = Sql("SELECT PARTNERCLASS_ID FROM PERMIT_PARTNERCLASS WHERE USER_ID = 10106");
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PERMIT_PARTNERCLASS WHERE PARTNERCLASS_ID = 999999"), std::vector<std::string>{"0"});

    // Unticking a list other than 5, 6, 7 removes its row; 5 stays whatever the tick says.
    for (int r = 0; r < form->grdPricePermit->rowCount(); ++r) form->grdPricePermit->item(r, 1)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(form->Save());
    // The expected ids come from PRICENAMES, so a list among 5 to 7 that the data lacks is not
    // asked for.
    EXPECT_EQ(Sql("SELECT PRICEID FROM PRICEPERMIT WHERE USERID = 10106 ORDER BY PRICEID"),
              Sql("SELECT ID_ FROM PRICENAMES WHERE ID_ IN (5, 6, 7) ORDER BY ID_"));

    for (int page = 1; page < form->pcPermit->count(); ++page) {
        form->pcPermit->setCurrentIndex(page);
        for (QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            form->resize(size);
            Screenshot(form, QStringLiteral("kvSystem-permit-page%1-%2").arg(page).arg(size.width()));
        }
    }
}

TEST_F(PermitEditor, CopyReplacesTheTargetsRightsByTheSourcesAndRefusesSelfAndTheAdministrator) {
    SetPermit(kClerk, kPaymentTypes, 5);
    ASSERT_TRUE(form->LocateUser(kClerk));
    std::int64_t target = kClerk;
    // Replaces the picker dialog. It captures target by reference, so assigning target between
    // calls changes whom the next copy is for.
    form->ChooseTarget = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("复制权限的目标用户"));
        return target;
    };
    form->CopyPermit();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("不能复制权限到自身！"));
    // Id 0 is the administrator, whose rights a copy may not overwrite.
    target = 0;
    form->CopyPermit();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("不能复制权限到超级用户！"));
    target = 10105;
    dialogs.answers = {TkvAnswer::No};
    form->CopyPermit();
    EXPECT_NE(Flags(10105, kPaymentTypes), "5");
    dialogs.answers = {TkvAnswer::Yes};
    form->CopyPermit();
    ASSERT_FALSE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.questions.last().startsWith(QStringLiteral("确认要将用户<杨磊>的权限复制到<")));
    EXPECT_EQ(Flags(10105, kPaymentTypes), "5");
    // The whole list is compared, so rows the target had and the source lacks must be gone too.
    EXPECT_EQ(Sql("SELECT ACTIONID || ':' || PERMITFLAGS FROM PERMIT WHERE USER_ID = 10105 ORDER BY ACTIONID"),
              Sql("SELECT ACTIONID || ':' || PERMITFLAGS FROM PERMIT WHERE USER_ID = 10106 ORDER BY ACTIONID"));
    EXPECT_EQ(form->CurrentUser(), 10105);
}

TEST_F(PermitEditor, TheTargetPickerListsEveryUserButTheAdministratorAndItsChoiceIsAsked) {
    ASSERT_TRUE(form->LocateUser(kClerk));
    std::vector<std::string> listed;
    // CopyPermit blocks inside the picker's event loop, so the work on it is queued beforehand and
    // runs once that loop starts. ChooseTarget is not set here, which brings up the real dialog.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TfmPickUser*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("复制权限的目标用户"));
        for (int r = 0; r < picker->grdUsers->rowCount(); ++r) listed.push_back(picker->grdUsers->item(r, 0)->text().toStdString());
        for (int r = 0; r < picker->grdUsers->rowCount(); ++r)
            if (picker->grdUsers->item(r, 0)->data(kv::sysmodule::kRecordIdRole).toLongLong() == 10105) picker->grdUsers->setCurrentCell(r, 1);
        ScreenshotOnScreens(picker, QStringLiteral("kvSystem-permit-copy-target"));
        picker->accept();
    });
    dialogs.answers = {TkvAnswer::No};
    form->CopyPermit();
    EXPECT_EQ(listed, Sql("SELECT CODE_ FROM EMPLOYEES WHERE ID_ > 0 ORDER BY ID_"));
    ASSERT_FALSE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.questions.last().endsWith(QStringLiteral("的权限复制到<%1>吗?\r目标用户的原有权限数据将被覆盖。")
                                                      .arg(QString::fromStdString(Sql("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10105").front()))))
        << dialogs.questions.last().toStdString();
}

// --- over the wire --------------------------------------------------------------------------------

class Clerk {
public:
    // Logs in over its own TCP connection, past the client's screens, so the server's own checks
    // are what is tested. The login comes before the kvSystemService proxy is made, and a refused
    // login throws with the error text.
    Clerk(int port, const char* user, const char* password = "123456") {
        rm::ClientChannelSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<std::uint16_t>(port);
        channel = std::make_unique<rm::TcpClientChannel>(s);
        channel->connect();
        login = ::kvLibrary::library().findService("LoginService")->createProxy(*channel);
        std::string error;
        if (!dynamic_cast<::kvLibrary::ILoginService&>(*login).ClientLogin(user, password, kv::server::kDemoProfileName, error))
            throw std::runtime_error(error);
        system = ::kvLibrary::library().findService("kvSystemService")->createProxy(*channel);
    }
    ::kvLibrary::IkvSystemService& System() { return dynamic_cast<::kvLibrary::IkvSystemService&>(*system); }
    // Declared before the services so that it is destroyed after them: the proxies were made on
    // this channel.
    std::unique_ptr<rm::TcpClientChannel> channel;
    std::unique_ptr<rm::IService> login, system;
};

// The delta that grants `user` every right on the payment types, made from his own rights' fields.
zd::Bytes GrantDelta(Clerk& clerk, std::int64_t user, std::int64_t rowId) {
    // The dataset is fetched for its fields; the row appended to it belongs to the user passed in.
    // Its flags, 0x3FF, set bits 0 to 9, which is 1023.
    auto sets = zd::readDatasets(clerk.System().GetPermit(kClerk, std::nullopt));
    zd::Dataset& permits = sets.front();
    permits.append();
    permits.setValue("ID_", zd::Value(rowId));
    permits.setValue("USER_ID", zd::Value(user));
    permits.setValue("ACTIONID", zd::Value(kPaymentTypes));
    permits.setValue("OWNER_TYPE", zd::Value(0));
    permits.setValue("PERMITFLAGS", zd::Value(std::int64_t(0x3FF)));
    // The row has to be posted before makeDelta, so that the delta contains it; the name set on
    // the delta says which table it is for.
    permits.post();
    zd::Delta delta = zd::makeDelta(permits);
    delta.name = "PERMIT";
    return zd::writeDeltas(std::span<const zd::Delta>(&delta, 1));
}

TEST_F(PermitEditor, AClerkWithoutTheRightWhoSendsRightsByHandIsRefusedAndNothingIsWritten) {
    SetPermit(kClerk, kPermitScreen, 0);
    SetPermit(kClerk, kPaymentTypes, -1);
    // The rights are set before the login, so the clerk's session starts without 系统授权.
    Clerk clerk(port, "10106");
    const auto before = Sql("SELECT COUNT(*) FROM PERMIT");
    try {
        clerk.System().UpdateData(GrantDelta(clerk, kClerk, 77000001));
        ADD_FAILURE() << "the server took the rights";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "您没有“系统授权”的权限！");
    }
    try {
        clerk.System().GetPermit(10101, std::nullopt);
        ADD_FAILURE() << "the server answered another user's rights";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "您没有“系统授权”的权限！");
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PERMIT"), before);
    EXPECT_EQ(Flags(kClerk, kPaymentTypes), "rows: 0");
}

TEST_F(PermitEditor, ASaveTheServerRefusesInPartWritesNoneOfIt) {
    // A price right the server would take, and a screen right whose row id is taken.
    ASSERT_TRUE(form->LocateUser(kClerk));
    // Cleared so that a count of 0 at the end proves the price row was not kept.
    Execute("DELETE FROM PRICEPERMIT WHERE USERID = 10106");
    const std::string taken = Sql("SELECT FIRST 1 ID_ FROM PERMIT ORDER BY ID_").front();
    // The administrator may save rights, so the refusal comes from the row id already in use and
    // not from a missing right.
    Clerk admin(port, "0", "admin");
    ::kvLibrary::TableRequestInfo request;
    request.MaxRecords = -1;
    request.Parameters = ::kvLibrary::DataParameterArray{{"AUSERID", rm::Variant(kClerk)}};
    auto prices = zd::readDatasets(admin.System().GetData(::kvLibrary::StringArray{"PRICEPERMIT"}, ::kvLibrary::TableRequestInfoArray{request}));
    prices.front().append();
    prices.front().setValue("ID_", zd::Value(std::int64_t(77000002)));
    prices.front().setValue("USERID", zd::Value(kClerk));
    prices.front().setValue("PRICEID", zd::Value(std::int64_t(1)));
    prices.front().post();
    // The good delta goes first and the bad one second, in one call: a server that wrote them in
    // order without a shared transaction would keep the price right.
    std::vector<zd::Delta> deltas{zd::makeDelta(prices.front())};
    deltas.back().name = "PRICEPERMIT";
    auto permit = zd::readDeltas(GrantDelta(admin, kClerk, std::stoll(taken)));
    deltas.push_back(permit.front());
    EXPECT_ANY_THROW(admin.System().UpdateData(zd::writeDeltas(deltas)));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PRICEPERMIT WHERE USERID = 10106"), std::vector<std::string>{"0"});
}

TEST_F(PermitEditor, ValidationStopsTheSaveBeforeAnythingIsWritten) {
    ASSERT_TRUE(form->LocateUser(kClerk));
    const auto before = Sql("SELECT COUNT(*) FROM PERMIT");
    // Emptying the user grid imitates an account set without employees; the database is not
    // touched.
    form->grdUsers->setRowCount(0);
    EXPECT_FALSE(form->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先在基本信息中添加职员!"));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PERMIT"), before);
    // Closing with the screen in any state loses nothing and does not crash.
    EXPECT_TRUE(ActionController().CloseAction(QStringLiteral("系统授权"), false));
}

} // namespace
} // namespace kvpermittest
