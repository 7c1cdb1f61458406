// The bases every screen stands on: small screens, the Enter key, quick export, the tool bar's
// groups, name lookups, the rights of the list commands and the module's registrations.
#include "BaseInfoFixture.hpp"

#include "fuStoreHouse.hpp"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QToolButton>

#include <QRegularExpression>

#include <zip.h>

namespace kvbaseinfotest {
namespace {

// A bare action screen with an edit, a kept-width edit, a lookup edit and a grid.
class Probe : public TkvActionForm {
public:
    Probe() : TkvActionForm(nullptr, QStringLiteral("TfmProbe")) {
        plain = new QLineEdit(this);
        plain->setObjectName(QStringLiteral("edPlain"));
        // A fixed width sets the minimum and the maximum to 121 together, so the small-screen test
        // sees the narrowing in width() without the form ever being shown.
        plain->setFixedWidth(121);
        kept = new QLineEdit(this);
        kept->setObjectName(QStringLiteral("edKept"));
        kept->setFixedWidth(121);
        // The mark the narrowing looks for: this edit is built like the plain one, yet stays at
        // 121 on a 1023-pixel screen where the plain one drops to 90.
        kept->setProperty(kKeepWidth, true);
        lookup = new TdgBaseInfoEdit(this);
        lookup->setObjectName(QStringLiteral("edLookup"));
        // Two storehouses that differ in every field, so one typed piece of pinyin or name picks
        // exactly one of them: "mdc" can only mean 8 and "总" only 7.
        lookup->SetSource([] {
            return std::vector<TkvLookupItem>{{7, QStringLiteral("01"), QStringLiteral("总仓"), QStringLiteral("ZC")},
                                              {8, QStringLiteral("02"), QStringLiteral("门店仓"), QStringLiteral("MDC")}};
        });
        after = new QLineEdit(this);
        after->setObjectName(QStringLiteral("edAfter"));
        grid = new QTableView(this);
        grid->setObjectName(QStringLiteral("gdProbe"));
        // The order counts: the edit called after comes right behind the lookup edit, and the
        // Enter test expects the focus to land there.
        for (auto* w : std::initializer_list<QWidget*>{plain, kept, lookup, after, grid}) layout()->addWidget(w);
    }
    // Every widget gets the probe as its parent, so Qt deletes them with it; these pointers own
    // nothing.
    QLineEdit *plain, *kept, *after;
    TdgBaseInfoEdit* lookup;
    QTableView* grid;
};

TEST(ActionForm, ScreensNarrowerThan1024PixelsNarrowTheEditsWithoutKeepWidth) {
    struct Case {
        int screenWidth;
        int plain;
        int kept;
    };
    // The two sides of the limit: 1024 changes nothing, while 1023 cuts the plain edit to three
    // quarters, 121 * 3 / 4 = 90 in whole numbers.
    for (const Case c : {Case{1024, 121, 121}, Case{1023, 90, 121}}) {
        SCOPED_TRACE(c.screenWidth);
        Probe probe;
        // an edit made without a parent and no layout has sized yet: it narrows from the width it
        // asks for, not from a new widget's default 640
        auto* unsized = new QLineEdit;
        // Adding it to the layout makes the probe its parent, so it needs no delete of its own.
        probe.layout()->addWidget(unsized);
        probe.ApplySmallScreenLayout(c.screenWidth);
        EXPECT_EQ(probe.plain->width(), c.plain);
        EXPECT_EQ(probe.kept->width(), c.kept);
        // The maximum width is read here because no layout pass has given this edit a real width.
        // On a wide screen the maximum must still be Qt's default, which shows the edit was left
        // alone.
        if (c.screenWidth < 1024) EXPECT_EQ(unsized->maximumWidth(), unsized->sizeHint().width() * 3 / 4);
        else EXPECT_EQ(unsized->maximumWidth(), QWIDGETSIZE_MAX);
    }
}

TEST(ActionForm, EnterStaysInAGridAndValidatesALookupEditBeforeMovingOn) {
    Probe probe;
    probe.show();
    // hasFocus() is true only in the active window, so the probe is shown, activated and waited
    // for before a key is sent. If it never becomes active the test stops here, as every focus
    // check below would fail for that reason alone.
    QApplication::setActiveWindow(&probe);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&probe));
    probe.grid->setFocus();
    QTest::keyClick(probe.grid, Qt::Key_Return);
    EXPECT_TRUE(probe.grid->hasFocus());

    struct Case {
        const char* typed;
        std::optional<std::int64_t> value;
    };
    // Lower-case "mdc" finds the pinyin code MDC, "总" finds the name 总仓 by its first character,
    // and empty text means no choice.
    for (const Case c : {Case{"mdc", 8}, Case{"总", 7}, Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        // 3 is not an id in the source, so a 7, an 8 or an empty value afterwards can only come
        // from Enter validating the text. In the last case it also shows that emptied text drops
        // the old value.
        probe.lookup->SetValue(3);
        probe.lookup->Editor()->setFocus();
        probe.lookup->Editor()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(probe.lookup->Editor(), Qt::Key_Return);
        EXPECT_EQ(probe.lookup->Value(), c.value);
        // The focus may leave only once the text has become a value; both are checked after the
        // same key press.
        EXPECT_TRUE(probe.after->hasFocus());
    }
}

TEST(ActionForm, AddActionButtonsPutsOneSeparatorBeforeTheFirstButton) {
    Probe probe;
    QAction a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c")), d(QStringLiteral("d"));
    probe.AddActionButtons({&a}, true);  // nothing before it: no separator
    // The separator is set once for the group, not once for each button, so three buttons still
    // give a single "|".
    probe.AddActionButtons({&b, &c, &d}, true);
    QStringList bar;
    // Separators are actions of the bar too; writing them as "|" lets one comparison check their
    // number and their place.
    for (auto* x : probe.ToolBar()->actions()) bar << (x->isSeparator() ? QStringLiteral("|") : x->text());
    EXPECT_EQ(bar, (QStringList{"a", "|", "b", "c", "d"}));
}

TEST(ActionForm, ACheckButtonKeepsItsModeAndASubItemRunsTheChosenAction) {
    Probe probe;
    bool byName = false;
    int sorted = 0;
    QAction sort;
    // Connected before the action is handed to the probe: the check button must add its own
    // handling and leave earlier connections working, hence two triggers and a count of 2.
    QObject::connect(&sort, &QAction::triggered, [&] { ++sorted; });
    // The probe gets the address of byName and flips the variable on each trigger, false to true
    // and back, so the variable has to live as long as the action can fire. The action is made
    // without a text and takes the caption given here.
    probe.AddCheckButton(QStringLiteral("按名称排序"), &sort, true, &byName);
    sort.trigger();
    EXPECT_TRUE(byName);
    sort.trigger();
    EXPECT_FALSE(byName);
    EXPECT_EQ(sorted, 2);
    EXPECT_EQ(sort.text(), QStringLiteral("按名称排序"));

    // Both modes have to offer the same entries in the same order and run the same commands.
    for (const bool listMode : {true, false}) {
        SCOPED_TRACE(listMode);
        int first = 0, second = 0;
        QAction a(QStringLiteral("导入")), b(QStringLiteral("导出"));
        QObject::connect(&a, &QAction::triggered, [&] { ++first; });
        QObject::connect(&b, &QAction::triggered, [&] { ++second; });
        QToolButton* item = probe.AddSubItem(QStringLiteral("数据"), {&a, &b}, listMode);
        ASSERT_NE(item->menu(), nullptr);
        const auto entries = item->menu()->actions();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[1]->text(), QStringLiteral("导出"));
        // Triggered through the menu's entry and not through b itself, so what counts is that
        // choosing an entry reaches its own action and no other.
        entries[1]->trigger();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
    }
}

// A drop-down button shows while one of its commands does, and follows them when they change.
TEST(ActionForm, ADropDownButtonShowsWhileOneOfItsCommandsDoes) {
    Probe probe;
    QAction voucher(QStringLiteral("查看凭证")), settlements(QStringLiteral("结算明细"));
    probe.AddDropDownButton(&voucher, {&voucher, &settlements});
    // New buttons go to the end of the bar, so the last action belongs to the button just added.
    // Its isVisible() holds the visible flag, which can be read without showing the window.
    QAction* button = probe.ToolBar()->actions().constLast();
    // The rows run in order on one button. The second hides the command the button was made with
    // and keeps the other, so the button must stay; the last brings a command back after both were
    // hidden, so hiding must not be final.
    const struct {
        bool voucher, settlements, shown;
    } cases[] = {{true, true, true}, {false, true, true}, {false, false, false}, {true, false, true}};
    for (const auto& c : cases) {
        voucher.setVisible(c.voucher);
        settlements.setVisible(c.settlements);
        EXPECT_EQ(button->isVisible(), c.shown) << c.voucher << c.settlements;
    }
    // hidden from the start
    QAction hidden(QStringLiteral("查看凭证"));
    // No change follows once the button is made, so AddDropDownButton has to look at the commands'
    // state itself and not only wait for them to change.
    hidden.setVisible(false);
    probe.AddDropDownButton(&hidden, {&hidden});
    EXPECT_FALSE(probe.ToolBar()->actions().constLast()->isVisible());
}

TEST(ActionForm, NameLookupsFindInAnyCase) {
    Probe probe;
    EXPECT_EQ(probe.GetComponentByName(QStringLiteral("EDPLAIN")), probe.plain);
    EXPECT_EQ(probe.GetComponentByName(QStringLiteral("gdprobe")), probe.grid);
    EXPECT_EQ(probe.GetNamedAction(QStringLiteral("ACTEXIT")), probe.actExit);
    EXPECT_EQ(probe.FindListAction(QStringLiteral("actquickexport")), probe.actQuickExport);
    // An unknown name gives a null pointer, so callers have to check the result.
    EXPECT_EQ(probe.GetComponentByName(QStringLiteral("nothing")), nullptr);
    // Only the returned answer is checked: the probe is not shown here, so hasFocus() could not be
    // true.
    EXPECT_TRUE(probe.FocusComponentByName(QStringLiteral("EDAFTER")));
}

// The rows of the first sheet of an .xlsx file, each row's cells joined by "|".
QStringList SheetText(const QString& file) {
    int error = 0;
    zip_t* z = zip_open(file.toUtf8().constData(), ZIP_RDONLY, &error);
    // A file that cannot be opened gives no rows, and the caller's check of the row count then
    // fails.
    if (!z) return {};
    const auto read = [&](const char* name) {
        QByteArray bytes;
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            char buffer[4096];
            // zip_fread returns 0 at the end and -1 on an error, and either ends the loop. An
            // entry missing from the archive gives an empty text in the same way.
            zip_int64_t n;
            while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<int>(n));
            zip_fclose(f);
        }
        return QString::fromUtf8(bytes);
    };
    const QString shared = read("xl/sharedStrings.xml");
    const QString sheet = read("xl/worksheets/sheet1.xml");
    zip_close(z);
    QStringList strings;
    // The n-th <t> is taken as shared string n, counted from 0. That holds while each string is
    // stored as one piece of text; one split into several would shift all numbers after it.
    static const QRegularExpression si(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto m = si.globalMatch(shared); m.hasNext();) strings << m.next().captured(1);
    QStringList rows;
    // The lazy match ends at the nearest </row>; a greedy one would swallow all rows as one. The
    // dot does not match a line break, so a row has to stand on one line.
    static const QRegularExpression row(QStringLiteral("<row[^>]*>(.*?)</row>"));
    // Only cells of type "s" are taken, and their value is an index into the shared strings.
    // Numbers and blanks are left out, so a cell's place in the joined row need not be its column.
    static const QRegularExpression cell(QStringLiteral("<c [^>]*t=\"s\"[^>]*><v>(\\d+)</v></c>"));
    for (auto r = row.globalMatch(sheet); r.hasNext();) {
        QStringList cells;
        const QString body = r.next().captured(1);
        // value() gives an empty text for an index outside the list, where operator[] would not be
        // allowed.
        for (auto c = cell.globalMatch(body); c.hasNext();) cells << strings.value(c.next().captured(1).toInt());
        rows << cells.join('|');
    }
    return rows;
}

class Bases : public BaseInfoClient {};

TEST_F(Bases, QuickExportIsHiddenWithoutAGridAndWritesTheRowsItShows) {
    auto* payments = Open<TfmPaymentType>("支付方式");
    ASSERT_NE(payments, nullptr);
    // The visible and enabled states are read only after UpdateActions, here and for the
    // storehouses below.
    payments->UpdateActions();
    EXPECT_FALSE(payments->actQuickExport->isVisible());  // a screen without an export grid

    auto* stores = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(stores, nullptr);
    stores->QueryStorehouses();  // every storehouse of the shop
    stores->UpdateActions();
    EXPECT_TRUE(stores->actQuickExport->isVisible());
    EXPECT_TRUE(stores->actQuickExport->isEnabled());
    const QString file = QString::fromStdString((data.Path() / "stores.xlsx").string());
    ASSERT_TRUE(stores->ExportToExcel(file));
    const QStringList sheet = SheetText(file);
    // One row more than the model has, for the headings.
    ASSERT_EQ(sheet.size(), stores->Model().rowCount() + 1);
    EXPECT_TRUE(sheet.front().startsWith(QStringLiteral("仓库全称|仓库编码|拼音码|仓库类别")));
    const auto names = Sql("SELECT NAME_ FROM STOREHOUSE WHERE ID_ > 0 AND SHOP_ID = " + std::to_string(ClientConfig().ShopId) +
                           " ORDER BY NAME_");
    QStringList exported;
    // Starts at 1 to skip the headings and keeps the part before the first "|", the full name.
    for (int r = 1; r < sheet.size(); ++r) exported << sheet[r].section('|', 0, 0);
    // Both lists are sorted by the same QString order, since the database may order Chinese names
    // differently. What is compared is which names appear and how often, not the order of the rows
    // in the sheet.
    exported.sort();
    QStringList expected;
    for (const auto& n : names) expected << QString::fromStdString(n);
    expected.sort();
    EXPECT_EQ(exported, expected);
}

// The list commands as the rights of the logged-in user allow them.
TEST_F(Bases, TheListCommandsFollowTheUsersRights) {
    constexpr std::int64_t kStorehouses = 0x097EF44901049F8C;
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        std::int64_t flags;  // -1: no row
        bool opens;
        bool changes;  // new, modify, delete and save
    };
    // The administrator may do everything without a row. For user 10101 the flags decide: 1 opens
    // the screen and leaves every change disabled, and 0 refuses to open it.
    const Case cases[] = {
        {"administrator", "0", "admin", -1, true, true},
        {"open right only", "10101", "123456", 1, true, false},
        {"no open right", "10101", "123456", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the login, so the session that opens the screen starts with these rights.
        SetPermit(10101, kStorehouses, c.flags);
        LoginAs(c.user, c.password);
        // Emptied so that the last tip belongs to this attempt and not to an earlier round.
        dialogs.tips.clear();
        auto* form = Open<TfmStoreHouse>("仓库信息");
        EXPECT_EQ(form != nullptr, c.opens);
        if (!form) {
            // A refused open gives no form, only the tip, so the remaining checks are skipped for
            // this case.
            EXPECT_EQ(dialogs.LastTip(), QStringLiteral("您没有使用“仓库信息”的权限！"));
            continue;
        }
        form->QueryStorehouses();
        form->UpdateActions();
        EXPECT_EQ(form->aiNew->isEnabled(), c.changes);
        EXPECT_EQ(form->aiModify->isEnabled(), c.changes);
        EXPECT_EQ(form->aiDelete->isEnabled(), c.changes);
        EXPECT_FALSE(form->aiSave->isEnabled());  // nothing edited
        EXPECT_TRUE(form->aiRefresh->isEnabled());
        EXPECT_EQ(form->actQuickExport->isEnabled(), c.changes);  // quick export is a right of its own
        if (!c.changes) Screenshot(form, "kvBaseInfo-storehouses-open-right-only");
    }
}

TEST_F(Bases, TheModuleRegistersItsRowsInOrderUnderTheGoodsSeries) {
    struct Case {
        int series;
        const char* has;
        const char* hasNot;
    };
    // The series swaps one row: 0 has the general goods screen, 1 the clothing one, and 2 neither,
    // which leaves 11 rows where the others have 12.
    for (const Case c : {Case{0, "商品信息", "服装商品信息"}, Case{1, "服装商品信息", "商品信息"}, Case{2, nullptr, nullptr}}) {
        SCOPED_TRACE(c.series);
        QStringList captions;
        for (const auto* row : ActionRowsForSeries(c.series)) captions << QString::fromUtf8(row->caption);
        EXPECT_EQ(captions.size(), c.has ? 12 : 11);
        if (c.has) EXPECT_TRUE(captions.contains(QString::fromUtf8(c.has)));
        // contains() on a string list compares whole entries, so "服装商品信息" does not count as "商品信息"
        // although it ends with it.
        EXPECT_FALSE(captions.contains(QStringLiteral("商品信息")) && captions.contains(QStringLiteral("服装商品信息")));
        if (c.hasNot) EXPECT_FALSE(captions.contains(QString::fromUtf8(c.hasNot)));
        EXPECT_EQ(captions.front(), QStringLiteral("会计科目"));
        EXPECT_EQ(captions.back(), QStringLiteral("基本信息扩展属性"));
    }
    // the built screens are live with their ids, type 1 and this module; the editors too
    QStringList live;
    for (const auto& a : ActionRepository().GetFullActionList())
        if (a.ActionType == 1) live << a.Caption;
    // The whole list is compared, so a missing, extra or moved screen fails. It holds the general
    // goods screen, as series 0 does.
    EXPECT_EQ(live, (QStringList{"会计科目", "部门信息", "仓库信息", "职员信息", "往来单位", "支付方式", "公司信息", "商品类别", "往来单位类别", "仓库类别",
                                 "商品信息", "基本信息扩展属性"}));
    EXPECT_EQ(ActionRepository().FindAction(QStringLiteral("支付方式"))->Id, 0x5616BE4401049FD0);
    // One class number leads to both the editor and the action class, so the two registrations for
    // 9 have to stay in step.
    EXPECT_EQ(BaseInfoEditorFactory().EditorClass(9), QStringLiteral("TkvStorehouseEditor"));
    EXPECT_EQ(BaseInfoEditorFactory().ActionClass(9), QStringLiteral("TkvStorehouseAction"));
    EXPECT_EQ(BaseInfoEditorFactory().EditorClass(7), QStringLiteral("TkvGoodsEditor"));
    EXPECT_EQ(BaseInfoEditorFactory().EditorClass(8), QStringLiteral("TkvPartnerEditor"));
    EXPECT_EQ(BaseInfoEditorFactory().EditorClass(2), QStringLiteral("TkvEmployeeEditor"));
    EXPECT_EQ(module->GetModuleIndex(), 1);
    EXPECT_EQ(module->ModuleName(), QStringLiteral("kvBaseInfo"));
}

} // namespace
} // namespace kvbaseinfotest
