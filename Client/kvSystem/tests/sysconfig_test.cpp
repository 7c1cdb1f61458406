// "系统配置" against the demo account set: the controls from the configuration, the bill-number
// rules with their preview, a rule saved and the next sale numbered by it, the checks that stop a
// save, a save the server refuses in part leaving everything as it was, and the grid look of "界面设置"
// taking effect with the save on every grid and the focused edit.
#include "ModuleClientFixture.hpp"

#include "fuPrices.hpp"
#include "fuSysConfig.hpp"

#include <QButtonGroup>
#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QAbstractSpinBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "kv/client/UILook.hpp"

namespace kvsystemtest {
namespace {


// Gives each test a system configuration dialog already filled by InitForm on the client that
// SystemClient sets up. Tests change its controls, call Save and compare three places: the dialog,
// the client's ClientConfig() and, through Config and Sql, the rows in the database. The dialog
// goes before the client is taken down, and a price screen left open by a test is closed too.
class SysConfig : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for here before a dialog is built on a client that did not start.
        if (HasFatalFailure()) return;
        dialog = std::make_unique<TfmSysConfig>();
        dialog->InitForm();
    }
    void TearDown() override {
        dialog.reset();
        // Only does something when a test stopped before closing the price screen itself.
        if (ActionController().OpenAction(QStringLiteral("物价管理"))) {
            // Lined up beforehand, because closing the screen may ask a question and nobody is
            // there to answer it.
            dialogs.answers = {TkvAnswer::No};
            ActionController().CloseAction(QStringLiteral("物价管理"));
        }
        ActionRepository().Clear();
        SystemClient::TearDown();
    }
    // The name must match exactly one entry. A failed ASSERT leaves only this function: the
    // calling test goes on with whichever bill type was selected before.
    void Select(const QString& billType) {
        const auto found = dialog->lbBillTypes->findItems(billType, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << billType.toStdString();
        dialog->lbBillTypes->setCurrentItem(found.front());
    }
    std::string Config(const char* key) {
        const auto rows = Sql(std::string("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = '") + key + "'");
        return rows.empty() ? "<none>" : rows.front();
    }
    // Holds the answers to the client's questions and records the questions and tips. Declared
    // before the dialog, so it outlives it.
    Dialogs dialogs{TkvAnswer::Cancel};
    std::unique_ptr<TfmSysConfig> dialog;
};

// "无" stands for nothing, both as a delimiter and as a date format, so XS with three of them and
// 001 gives XS001. The serial format doubles as the first number and is copied as it is.
TEST(BillNumberSample, IsPrefixDelimitersDateAndTheFirstSerialNumber) {
    // A fixed day, with month and day below ten so that the padding zeros show.
    const QDate day(2026, 3, 7);
    const struct {
        const char *prefix, *d1, *date, *d2, *serial, *sample;
    } cases[] = {
        {"XS", "-", "YYYYMMDD", "-", "0001", "XS-20260307-0001"},
        {"XS", "无", "无", "无", "001", "XS001"},
        {"CG", "/", "YYYY/MM/DD", "||", "000001", "CG/2026/03/07||000001"},
        {"", "……", "YYYY-MM", "—", "00000001", "……2026-03—00000001"},
        {"P", "无", "YYYY", "-", "00001", "P2026-00001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BillNumberSample(QString::fromUtf8(c.prefix), QString::fromUtf8(c.d1), QString::fromUtf8(c.date), QString::fromUtf8(c.d2),
                                   QString::fromUtf8(c.serial), day),
                  QString::fromUtf8(c.sample));
}

TEST_F(SysConfig, TheControlsShowTheShopsConfigurationAndTheBillTypesOfTheLoadedFeatures) {
    EXPECT_EQ(dialog->Box("ckCanNegtiveStock")->isChecked(), Config("CanNegtiveStock") == "1");
    EXPECT_EQ(dialog->edPriceFormat->text(), ClientConfig().PriceFormat);
    // The dialog has not been shown yet, so isVisible would be false for every control;
    // isVisibleTo tells whether this one would appear with it.
    EXPECT_FALSE(dialog->Box("ckNewBaseInfoAfterSave")->isVisibleTo(dialog.get()));
    // Retail, serial-number and logistics types stay out while their features are not loaded.
    QStringList listed;
    for (int i = 0; i < dialog->lbBillTypes->count(); ++i) listed << dialog->lbBillTypes->item(i)->text();
    QStringList expected;
    for (const auto& name : Sql("SELECT NAME_ FROM BILLTYPE WHERE SHOP_ID = 2 AND ID_ NOT IN (1670, 1671, 1673, 1674, 1675)"))
        expected << QString::fromStdString(name);
    // Neither the query nor this test fixes an order, so both lists are sorted and only their
    // contents are compared.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    dialog->show();
    dialog->pcConfig->setCurrentIndex(0);
    ScreenshotOnScreens(dialog.get(), QStringLiteral("kvSystem-sysconfig-general"));
    dialog->pcConfig->setCurrentIndex(1);
    ScreenshotOnScreens(dialog.get(), QStringLiteral("kvSystem-sysconfig-advanced"));
    // Only shown for the pictures; Store is not called, so the client's configuration stays as it
    // is.
    TfmUISetUp look(ClientConfig(), dialog.get());
    look.show();
    ScreenshotOnScreens(&look, QStringLiteral("kvSystem-uisetup"));
}

// "启用序列号管理" is the shop's switch, on in the demo: it shows the shop's value and its save turns
// the client's serial numbers off and on at once.
TEST_F(SysConfig, TheSerialNumberSwitchIsTheShopsAndTakesEffectWithTheSave) {
    // Database, client and control have to agree at the start, or the changes below would prove
    // nothing.
    EXPECT_EQ(Config("SequenceEnabled"), "1");
    EXPECT_TRUE(ClientConfig().SequenceEnabled);
    EXPECT_TRUE(dialog->Box("ckSequenceEnabled")->isChecked());
    EXPECT_EQ(dialog->Box("ckSequenceEnabled")->text(), QStringLiteral("启用序列号管理"));
    // Off comes first because the switch starts on: both rounds are then real changes, and the
    // last one puts the switch back.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        dialog->Box("ckSequenceEnabled")->setChecked(on);
        ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Config("SequenceEnabled"), on ? "1" : "0");
        EXPECT_EQ(ClientConfig().SequenceEnabled, on);
        // another client reads it from the shop's configuration
        TkvClientConfig other;
        // The query wraps the stored 0 or 1 in the XML text itself, so the second client's value
        // comes from the saved row and owes nothing to this client's memory.
        other.SetDBConfigText(QString::fromStdString(Sql("SELECT '<Root><SequenceEnabled>' || CURVALUE || '</SequenceEnabled></Root>' "
                                                         "FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = 'SequenceEnabled'").at(0)));
        EXPECT_EQ(other.SequenceEnabled, on);
    }
}

// On a screen of 1024x768 the dialog shows whole: both pages' controls and both buttons lie inside it.
TEST_F(SysConfig, TheDialogFitsAScreenOf1024x768) {
    // in the client's own font and in a desktop's larger one
    for (const int points : {0, 11}) {
        // The fixture's dialog has already been through InitForm; a fresh one is needed to set the
        // font before it.
        TfmSysConfig d;
        if (points) d.setFont(QFont(QStringLiteral("宋体"), points));
        d.InitForm();
        d.show();
        for (const int page : {0, 1}) {
            SCOPED_TRACE(testing::Message() << points << "pt, page " << page);
            d.pcConfig->setCurrentIndex(page);
            // Changing the page does not shrink a window that is already shown, so it is brought
            // to the size its layout asks for before it is measured.
            d.resize(d.sizeHint());
            // Lets the pending layout run, otherwise the positions read below could be those from
            // before the resize.
            QCoreApplication::processEvents();
            EXPECT_LE(d.width(), 1024);
            EXPECT_LE(d.height(), 768 - 40);  // the window's title and the desktop's bar
            const QRect inside = d.rect();
            for (auto* w : d.findChildren<QWidget*>()) {
                // Controls of the page not in front are invisible and are skipped here; they get
                // their turn in the other round.
                if (!w->isVisible() || !(qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                         qobject_cast<QRadioButton*>(w)))
                    continue;
                // A control's own position is relative to its parent, for instance a tab page, so
                // it is converted to the dialog's coordinates first.
                const QRect at(w->mapTo(&d, QPoint(0, 0)), w->size());
                EXPECT_TRUE(inside.contains(at)) << w->objectName().toStdString() << " " << w->property("text").toString().toStdString();
            }
            if (points) ScreenshotOnScreens(&d, QStringLiteral("kvSystem-sysconfig-%1-11pt").arg(page ? "advanced" : "general"));
        }
    }
}

TEST_F(SysConfig, ARuleSavedNumbersTheNextSale) {
    Select(QStringLiteral("销售出库单"));
    dialog->edPrefix->setText(QStringLiteral("XS"));
    // setText does not emit textEdited, which Qt sends only for typing, so the test sends it in
    // the user's place.
    emit dialog->edPrefix->textEdited(QStringLiteral("XS"));
    dialog->edDelimiter1->setCurrentText(QStringLiteral("-"));
    dialog->edDataFormat->setCurrentText(QStringLiteral("YYYYMMDD"));
    dialog->edDelimiter2->setCurrentText(QStringLiteral("无"));
    dialog->edNumberFormat->setCurrentText(QStringLiteral("00001"));
    // With "无" as second delimiter the serial follows the date directly: on 7 March 2026 the
    // sample would be XS-2026030700001.
    EXPECT_EQ(dialog->lbSample->text(), QStringLiteral("XS-") + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral("00001"));
    dialog->Box("ckCanNegtiveStock")->setChecked(false);
    // The tip about negative stock depends on negative stock being allowed, so it is locked as
    // soon as that is switched off.
    EXPECT_FALSE(dialog->Box("ckTipWhenNegativeStock")->isEnabled());
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存系统配置成功！"));
    // The delimiter "无" is stored as that word and not as an empty text.
    EXPECT_EQ(Sql("SELECT PREFIX || '|' || DELIMITER1 || '|' || DATAFORMAT || '|' || DELIMITER2 || '|' || NUMBERFORMAT FROM BILLTYPE "
                  "WHERE ID_ = 109"),
              std::vector<std::string>{"XS|-|YYYYMMDD|无|00001"});
    EXPECT_EQ(Config("CanNegtiveStock"), "0");
    // The locked switch is stored as off, too.
    EXPECT_EQ(Config("TipWhenNegativeStock"), "0");
    // The demo's draft sale gets its number by the new rule.
    auto& bills = SystemGlobals().dmServices->GetServiceByName("kvBillService").As<::kvLibrary::IkvBillService>();
    const QString code = QString::fromStdString(bills.GetBillCode(40002));
    // Only the shape is checked, eight digits of date and five of serial number, so the test
    // depends neither on the day nor on how far the numbering has got.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^XS-\\d{8}\\d{5}$")).match(code).hasMatch()) << code.toStdString();
}

// Ticking the box asks at once. No takes the tick back; after Yes, each field needs to be changed
// only once for all listed types.
TEST_F(SysConfig, ApplyToAllAsksFirstAndThenEveryFieldChangeReachesEveryBillType) {
    dialogs.answers = {TkvAnswer::No};
    dialog->ckApplyToAll->setChecked(true);
    EXPECT_FALSE(dialog->ckApplyToAll->isChecked());
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("选中此项后，任何设置将会影响所有单据类型，是否确认？"));
    dialogs.answers = {TkvAnswer::Yes};
    dialog->ckApplyToAll->setChecked(true);
    dialog->edNumberFormat->setCurrentText(QStringLiteral("000001"));
    // click and not setChecked, so that the button group reports it like a click of the user. The
    // button's id, 2, is the value expected in RESETMODE.
    dialog->rgResetMode->button(2)->click();
    // Gives each type its own prefix, the capitals of its PY_, where the other two settings are
    // the same for all.
    dialog->ckPrefixedByPY->setChecked(true);
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
    // Counts the listed types that miss any of the three settings; none may be left.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM BILLTYPE WHERE SHOP_ID = 2 AND ID_ NOT IN (1670, 1671, 1673, 1674, 1675) AND "
                  "(NUMBERFORMAT <> '000001' OR RESETMODE <> 2 OR PREFIX <> UPPER(PY_))"),
              std::vector<std::string>{"0"});
    // Types not listed are left alone.
    EXPECT_EQ(Sql("SELECT NUMBERFORMAT FROM BILLTYPE WHERE ID_ = 1670"), std::vector<std::string>{"0001"});
}

TEST_F(SysConfig, ChecksStopTheSaveBeforeAnythingIsWritten) {
    // Both tables are read in a fixed order before and after, so the lists can be compared as a
    // whole.
    const auto before = Sql("SELECT ID_ || PREFIX FROM BILLTYPE ORDER BY ID_");
    const auto config = Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_");
    // Prefixes that differ only in case.
    Select(QStringLiteral("采购入库单"));
    // The edit's text is not set here: the dialog takes the new prefix from the signal's argument
    // and gives it to the type selected at that moment. Select therefore has to come first.
    emit dialog->edPrefix->textEdited(QStringLiteral("ab"));
    Select(QStringLiteral("销售出库单"));
    emit dialog->edPrefix->textEdited(QStringLiteral("AB"));
    EXPECT_FALSE(dialog->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("“采购入库单”与“销售出库单”单据标识发生重复，请检查！"));
    // Ends the duplicate, so that the next refusal can only come from the blank format.
    emit dialog->edPrefix->textEdited(QStringLiteral("XS"));
    // A blank display format.
    dialog->edQtyFormat->setText(QStringLiteral(""));
    EXPECT_FALSE(dialog->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入正确的数量格式！"));
    // The refused save leaves the advanced page in front, where the format is entered.
    EXPECT_EQ(dialog->pcConfig->currentIndex(), 1);
    EXPECT_EQ(Sql("SELECT ID_ || PREFIX FROM BILLTYPE ORDER BY ID_"), before);
    EXPECT_EQ(Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_"), config);
}

// The switch and the price format are valid and would be stored on their own. The refused bill
// types must take them down as well, in the database and in the client's memory.
TEST_F(SysConfig, ASaveTheServerRefusesInPartLeavesTheConfigurationAsItWas) {
    const auto config = Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_");
    const QString priceFormat = ClientConfig().PriceFormat;
    // Turned round rather than set to a value, so that it is a change whatever the demo holds.
    dialog->Box("ckCanStockWarn")->setChecked(!dialog->Box("ckCanStockWarn")->isChecked());
    dialog->edPriceFormat->setText(QStringLiteral("0.000"));
    // A prefix longer than the column holds: the bill types cannot be stored.
    Select(QStringLiteral("销售出库单"));
    emit dialog->edPrefix->textEdited(QString(70, QLatin1Char('X')));
    EXPECT_FALSE(dialog->Save());
    // Only the beginning is fixed; the reason for the failure follows it. This wording also shows
    // that the save got past the dialog's own checks, which have other tips.
    EXPECT_TRUE(dialogs.LastTip().startsWith(QStringLiteral("保存系统配置失败："))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_"), config);
    EXPECT_EQ(ClientConfig().PriceFormat, priceFormat);
}

// Works on a configuration of its own, apart from the client's. The values pass through three
// stages: read on construction, changed in the controls only, and written back by Store.
TEST_F(SysConfig, TheGridLookDialogShowsWhatItIsGivenRestoresDefaultsAndStoresOnlyIntoItsTarget) {
    TkvClientConfig shown;
    shown.GridOddColor = 0x00FF00;
    shown.RowHeight = 30;
    shown.ShowLineNumber = false;
    TfmUISetUp look(shown, dialog.get());
    EXPECT_EQ(look.Colours.at("edGridOddColor")->styleSheet(), QStringLiteral("background-color: #00ff00"));
    EXPECT_EQ(look.edRowHeight->value(), 30);
    EXPECT_FALSE(look.ckShowLineNumber->isChecked());
    // the defaults are shown, nothing is stored until OK
    look.RestoreDefaults();
    EXPECT_EQ(look.Colours.at("edGridOddColor")->styleSheet(), QStringLiteral("background-color: #ffffff"));
    EXPECT_EQ(look.Colours.at("edGridEvenColor")->styleSheet(), QStringLiteral("background-color: #ffffff"));
    EXPECT_EQ(look.Colours.at("edFocusedColor")->styleSheet(), QStringLiteral("background-color: #e1e8ff"));
    EXPECT_EQ(look.Colours.at("edGridSelectedColor")->styleSheet(), QStringLiteral("background-color: #000080"));
    EXPECT_EQ(look.edRowHeight->value(), 17);
    EXPECT_TRUE(look.ckShowLineNumber->isChecked());
    // The control already shows 17, but the configuration behind it has not moved.
    EXPECT_EQ(shown.RowHeight, 30);
    look.edRowHeight->setValue(24);
    look.Store(shown);
    // 16777215 is 0xFFFFFF, the white that RestoreDefaults put in the control in place of the
    // green given at the start. The height is 24 and not the default 17, because it was set after
    // the restore.
    EXPECT_EQ(shown.GridOddColor, 16777215);
    EXPECT_EQ(shown.RowHeight, 24);
    EXPECT_TRUE(shown.ShowLineNumber);
    // The client's own configuration was not the target and keeps its 17.
    EXPECT_EQ(ClientConfig().RowHeight, 17);
}

// The colour the grid paints at a point of a cell (left of its text).
QColor CellColour(QTableView* grid, int row, int column) {
    // Takes the picture of the viewport because visualRect counts in the viewport's coordinates; a
    // picture of the whole grid would be shifted by its headers.
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    return image.pixelColor(cell.left() + 1, cell.center().y());
}

TEST_F(SysConfig, TheGridLookTakesEffectWithTheSaveOnOpenScreensNewScreensAndTheFocusedEdit) {
    Lookup().LoadAllLookups();
    // The price screen is opened through its action, which exists only after this.
    controller->RegisterModuleActions();
    auto openPrices = [&] {
        // The lambda returns the grid, so a fatal assertion cannot be used in it.
        EXPECT_TRUE(ActionController().ExecuteAction(QStringLiteral("物价管理"))) << dialogs.LastTip().toStdString();
        auto* form = qobject_cast<TfmPricesManager*>(ActionController().OpenAction(QStringLiteral("物价管理"))->Form());
        form->resize(1024, 700);
        form->show();
        form->tvClasses->setCurrentItem(form->tvClasses->topLevelItem(0));
        form->ckLineMode->setChecked(true);  // every goods
        auto* grid = form->grdPrices;
        QCoreApplication::processEvents();
        return grid;
    };
    auto closePrices = [&] {
        dialogs.answers = {TkvAnswer::No};
        ActionController().CloseAction(QStringLiteral("物价管理"));
    };
    // A QPointer becomes null when its grid is deleted, so it does not dangle once the screen is
    // closed.
    QPointer<QTableWidget> open = openPrices();
    ASSERT_TRUE(open);
    // The look is checked on three rows: two plain ones and a selected one.
    ASSERT_GE(open->rowCount(), 3);
    // the defaults: white rows, a navy selection, line numbers, rows as low as the font allows
    EXPECT_EQ(open->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(open->palette().color(QPalette::AlternateBase), QColor(Qt::white));
    EXPECT_EQ(open->palette().color(QPalette::Highlight), QColor(0, 0, 128));
    EXPECT_TRUE(open->alternatingRowColors());
    EXPECT_TRUE(open->verticalHeader()->isVisible());
    // The default 17 may be too low for the font, so the expected height comes from GridRowHeight.
    // The 30 chosen later is expected unchanged.
    EXPECT_EQ(open->verticalHeader()->defaultSectionSize(), GridRowHeight(open, 17));

    // "界面设置" as the clerk uses it: the dialog opens from the advanced page, OK keeps the choice
    QTimer::singleShot(0, [] {
        // Runs inside the modal dialog's own event loop. The click below does not return until
        // that dialog closes, so this had to be scheduled before it.
        auto* look = qobject_cast<TfmUISetUp*>(QApplication::activeModalWidget());
        ASSERT_NE(look, nullptr);
        // These numbers hold blue in the high byte and red in the low one: 0xCCFFFF is red FF,
        // green FF, blue CC.
        look->SetColour(QStringLiteral("edGridEvenColor"), 0xCCFFFF);      // light yellow
        look->SetColour(QStringLiteral("edGridOddColor"), 0xFFE0C0);       // light blue
        look->SetColour(QStringLiteral("edGridSelectedColor"), 0x0000C0);  // dark red
        look->SetColour(QStringLiteral("edFocusedColor"), 0x80FF80);       // light green
        look->edRowHeight->setValue(30);
        look->ckShowLineNumber->setChecked(false);
        look->accept();
    });
    dialog->btnUISetup->click();
    // nothing takes effect before the save
    EXPECT_EQ(ClientConfig().RowHeight, 17);
    EXPECT_EQ(open->verticalHeader()->defaultSectionSize(), GridRowHeight(open, 17));
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();

    // written to the client's file
    TkvClientConfig file;
    // A new object filled from the file, so the values cannot come from the client's memory.
    file.LoadXMLConfig();
    EXPECT_EQ(file.GridEvenColor, 0xCCFFFF);
    EXPECT_EQ(file.GridOddColor, 0xFFE0C0);
    EXPECT_EQ(file.GridSelectedColor, 0x0000C0);
    EXPECT_EQ(file.FocusedColor, 0x80FF80);
    EXPECT_EQ(file.RowHeight, 30);
    EXPECT_FALSE(file.ShowLineNumber);

    // The colours chosen above with their bytes turned round for QColor, which takes red first:
    // 0xFFE0C0 becomes C0, E0, FF.
    const QColor even(0xFF, 0xFF, 0xCC), odd(0xC0, 0xE0, 0xFF), selected(0xC0, 0, 0);
    // Checks the look twice, in the grid's properties and in the painted pixels, since a style or
    // delegate could paint something other than the palette says.
    auto checkLook = [&](QTableWidget* grid, const char* which) {
        SCOPED_TRACE(which);
        EXPECT_EQ(grid->palette().color(QPalette::Base), even);
        EXPECT_EQ(grid->palette().color(QPalette::AlternateBase), odd);
        EXPECT_EQ(grid->palette().color(QPalette::Highlight), selected);
        EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 30);
        EXPECT_EQ(grid->rowHeight(1), 30);
        EXPECT_FALSE(grid->verticalHeader()->isVisible());
        // as painted: the first row in "奇数行颜色" (GridEvenColor), the second in "偶数行颜色", a
        // selected row in the selection colour
        grid->clearSelection();
        // The third row is selected so that the first two keep their plain colours.
        grid->selectRow(2);
        QCoreApplication::processEvents();
        EXPECT_EQ(CellColour(grid, 0, 1), even);
        EXPECT_EQ(CellColour(grid, 1, 1), odd);
        EXPECT_EQ(CellColour(grid, 2, 1), selected);
    };
    // The same grid as before the save, neither closed nor refilled in between.
    checkLook(open, "the screen open during the save");
    Screenshot(open->window(), QStringLiteral("kvSystem-gridlook-open"));
    closePrices();
    QPointer<QTableWidget> reopened = openPrices();
    ASSERT_TRUE(reopened);
    checkLook(reopened, "a screen opened after it");
    closePrices();

    // the edit that holds the focus, and only while it holds it
    dialog->show();
    dialog->activateWindow();
    // Qt gives a widget the keyboard focus only in the active window, so the colours cannot be
    // checked earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // An edit on a hidden page cannot take the focus.
    dialog->pcConfig->setCurrentIndex(1);
    dialog->edPrefix->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->edPrefix->palette().color(QPalette::Base), QColor(0x80, 0xFF, 0x80));
    ScreenshotOnScreens(dialog.get(), QStringLiteral("kvSystem-gridlook-focused-edit"));
    dialog->edPriceFormat->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->edPriceFormat->palette().color(QPalette::Base), QColor(0x80, 0xFF, 0x80));
    EXPECT_EQ(dialog->edPrefix->palette().color(QPalette::Base), dialog->palette().color(QPalette::Base));
    // An equal colour alone could be a copy set on the edit. With the attribute gone it inherits
    // its palette again and follows later changes of the dialog's.
    EXPECT_FALSE(dialog->edPrefix->testAttribute(Qt::WA_SetPalette));
}

} // namespace
} // namespace kvsystemtest
