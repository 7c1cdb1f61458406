// "系统配置" against the demo account set: the controls from the configuration, the bill-number
// rules with their preview, a rule saved and the next sale numbered by it, the checks that stop a
// save, and a save the server refuses in part leaving everything as it was.
#include "BaseInfoFixture.hpp"

#include "fuSysConfig.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>

namespace kvsystemtest {
namespace {


class SysConfig : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        if (HasFatalFailure()) return;
        dialog = std::make_unique<TfmSysConfig>();
        dialog->InitForm();
    }
    void TearDown() override {
        dialog.reset();
        SystemClient::TearDown();
    }
    void Select(const QString& billType) {
        const auto found = dialog->lbBillTypes->findItems(billType, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << billType.toStdString();
        dialog->lbBillTypes->setCurrentItem(found.front());
    }
    std::string Config(const char* key) {
        const auto rows = Sql(std::string("SELECT CURVALUE FROM SYSCONFIG WHERE SHOPID = 2 AND NAME_ = '") + key + "'");
        return rows.empty() ? "<none>" : rows.front();
    }
    Dialogs dialogs{TkvAnswer::Cancel};
    std::unique_ptr<TfmSysConfig> dialog;
};

TEST(BillNumberSample, IsPrefixDelimitersDateAndTheFirstSerialNumber) {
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
    EXPECT_FALSE(dialog->Box("ckNewBaseInfoAfterSave")->isVisibleTo(dialog.get()));
    // Retail, serial-number and logistics types stay out while their features are not loaded.
    QStringList listed;
    for (int i = 0; i < dialog->lbBillTypes->count(); ++i) listed << dialog->lbBillTypes->item(i)->text();
    QStringList expected;
    for (const auto& name : Sql("SELECT NAME_ FROM BILLTYPE WHERE SHOP_ID = 2 AND ID_ NOT IN (1670, 1671, 1673, 1674, 1675)"))
        expected << QString::fromStdString(name);
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    dialog->show();
    dialog->pcConfig->setCurrentIndex(0);
    ScreenshotOnScreens(dialog.get(), QStringLiteral("kvSystem-sysconfig-general"));
    dialog->pcConfig->setCurrentIndex(1);
    ScreenshotOnScreens(dialog.get(), QStringLiteral("kvSystem-sysconfig-advanced"));
    TfmUISetUp look(dialog.get());
    look.show();
    ScreenshotOnScreens(&look, QStringLiteral("kvSystem-uisetup"));
}

TEST_F(SysConfig, ARuleSavedNumbersTheNextSale) {
    Select(QStringLiteral("销售出库单"));
    dialog->edPrefix->setText(QStringLiteral("XS"));
    emit dialog->edPrefix->textEdited(QStringLiteral("XS"));
    dialog->edDelimiter1->setCurrentText(QStringLiteral("-"));
    dialog->edDataFormat->setCurrentText(QStringLiteral("YYYYMMDD"));
    dialog->edDelimiter2->setCurrentText(QStringLiteral("无"));
    dialog->edNumberFormat->setCurrentText(QStringLiteral("00001"));
    EXPECT_EQ(dialog->lbSample->text(), QStringLiteral("XS-") + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral("00001"));
    dialog->Box("ckCanNegtiveStock")->setChecked(false);
    EXPECT_FALSE(dialog->Box("ckTipWhenNegativeStock")->isEnabled());
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存系统配置成功！"));
    EXPECT_EQ(Sql("SELECT PREFIX || '|' || DELIMITER1 || '|' || DATAFORMAT || '|' || DELIMITER2 || '|' || NUMBERFORMAT FROM BILLTYPE "
                  "WHERE ID_ = 109"),
              std::vector<std::string>{"XS|-|YYYYMMDD|无|00001"});
    EXPECT_EQ(Config("CanNegtiveStock"), "0");
    EXPECT_EQ(Config("TipWhenNegativeStock"), "0");
    // The demo's draft sale gets its number by the new rule.
    auto& bills = SystemGlobals().dmServices->GetServiceByName("kvBillService").As<::kvLibrary::IkvBillService>();
    const QString code = QString::fromStdString(bills.GetBillCode(40002));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^XS-\\d{8}\\d{5}$")).match(code).hasMatch()) << code.toStdString();
}

TEST_F(SysConfig, ApplyToAllAsksFirstAndThenEveryFieldChangeReachesEveryBillType) {
    dialogs.answers = {TkvAnswer::No};
    dialog->ckApplyToAll->setChecked(true);
    EXPECT_FALSE(dialog->ckApplyToAll->isChecked());
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("选中此项后，任何设置将会影响所有单据类型，是否确认？"));
    dialogs.answers = {TkvAnswer::Yes};
    dialog->ckApplyToAll->setChecked(true);
    dialog->edNumberFormat->setCurrentText(QStringLiteral("000001"));
    dialog->rgResetMode->button(2)->click();
    dialog->ckPrefixedByPY->setChecked(true);
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM BILLTYPE WHERE SHOP_ID = 2 AND ID_ NOT IN (1670, 1671, 1673, 1674, 1675) AND "
                  "(NUMBERFORMAT <> '000001' OR RESETMODE <> 2 OR PREFIX <> UPPER(PY_))"),
              std::vector<std::string>{"0"});
    // Types not listed are left alone.
    EXPECT_EQ(Sql("SELECT NUMBERFORMAT FROM BILLTYPE WHERE ID_ = 1670"), std::vector<std::string>{"0001"});
}

TEST_F(SysConfig, ChecksStopTheSaveBeforeAnythingIsWritten) {
    const auto before = Sql("SELECT ID_ || PREFIX FROM BILLTYPE ORDER BY ID_");
    const auto config = Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_");
    // Prefixes that differ only in case.
    Select(QStringLiteral("采购入库单"));
    emit dialog->edPrefix->textEdited(QStringLiteral("ab"));
    Select(QStringLiteral("销售出库单"));
    emit dialog->edPrefix->textEdited(QStringLiteral("AB"));
    EXPECT_FALSE(dialog->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("“采购入库单”与“销售出库单”单据标识发生重复，请检查！"));
    emit dialog->edPrefix->textEdited(QStringLiteral("XS"));
    // A blank display format.
    dialog->edQtyFormat->setText(QStringLiteral(""));
    EXPECT_FALSE(dialog->Save());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入正确的数量格式！"));
    EXPECT_EQ(dialog->pcConfig->currentIndex(), 1);
    EXPECT_EQ(Sql("SELECT ID_ || PREFIX FROM BILLTYPE ORDER BY ID_"), before);
    EXPECT_EQ(Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_"), config);
}

TEST_F(SysConfig, ASaveTheServerRefusesInPartLeavesTheConfigurationAsItWas) {
    const auto config = Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_");
    const QString priceFormat = ClientConfig().PriceFormat;
    dialog->Box("ckCanStockWarn")->setChecked(!dialog->Box("ckCanStockWarn")->isChecked());
    dialog->edPriceFormat->setText(QStringLiteral("0.000"));
    // A prefix longer than the column holds: the bill types cannot be stored.
    Select(QStringLiteral("销售出库单"));
    emit dialog->edPrefix->textEdited(QString(70, QLatin1Char('X')));
    EXPECT_FALSE(dialog->Save());
    EXPECT_TRUE(dialogs.LastTip().startsWith(QStringLiteral("保存系统配置失败："))) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT NAME_ || CURVALUE FROM SYSCONFIG ORDER BY ID_"), config);
    EXPECT_EQ(ClientConfig().PriceFormat, priceFormat);
}

TEST_F(SysConfig, TheGridLookShowsTheConfigurationRestoresDefaultsUnstoredAndIsWrittenWithTheConfiguration) {
    ClientConfig().GridOddColor = 0x00FF00;
    ClientConfig().RowHeight = 30;
    ClientConfig().ShowLineNumber = false;
    TfmUISetUp look(dialog.get());
    EXPECT_EQ(look.Colours.at("edGridOddColor")->styleSheet(), QStringLiteral("background-color: #00ff00"));
    EXPECT_EQ(look.edRowHeight->value(), 30);
    EXPECT_FALSE(look.ckShowLineNumber->isChecked());
    // the defaults are shown, nothing is stored until OK
    look.RestoreDefaults();
    EXPECT_EQ(look.Colours.at("edGridOddColor")->styleSheet(), QStringLiteral("background-color: #ffffff"));
    EXPECT_EQ(look.Colours.at("edFocusedColor")->styleSheet(), QStringLiteral("background-color: #e1e8ff"));
    EXPECT_EQ(look.edRowHeight->value(), 17);
    EXPECT_TRUE(look.ckShowLineNumber->isChecked());
    EXPECT_EQ(ClientConfig().RowHeight, 30);
    look.edRowHeight->setValue(24);
    look.Store();
    EXPECT_EQ(ClientConfig().GridOddColor, 16777215);
    EXPECT_EQ(ClientConfig().RowHeight, 24);
    EXPECT_TRUE(ClientConfig().ShowLineNumber);
    // the configuration's save writes them to the client's file
    ASSERT_TRUE(dialog->Save()) << dialogs.LastTip().toStdString();
    TkvClientConfig file;
    file.LoadXMLConfig();
    EXPECT_EQ(file.GridOddColor, 16777215);
    EXPECT_EQ(file.RowHeight, 24);
    EXPECT_TRUE(file.ShowLineNumber);
}

} // namespace
} // namespace kvsystemtest
