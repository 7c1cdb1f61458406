// "公司信息" against the demo account set: the one company row made when there is none, saved with
// its alarm limits, refused without a name, and the summary as plain SQL reads it; money shown as
// "***" to a clerk who may not open the balance sheet and withheld on the wire as well.
#include "BaseInfoFixture.hpp"

#include "fuCompany.hpp"

#include "kv/client/ClientConfig.hpp"

#include "kvLibrary.hpp"

#include <QPlainTextEdit>

namespace kvbaseinfotest {
namespace {

constexpr std::int64_t kAssetBalance = 0x3C79C76E00F5A018;

class Company : public BaseInfoClient {
protected:
    TfmCompany* OpenCompany() {
        auto* form = Open<TfmCompany>("公司信息");
        if (form) form->UpdateActions();
        return form;
    }
    static void Type(TfmCompany& form, const char* control, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(control)));
        ASSERT_NE(edit, nullptr) << control;
        edit->setText(QString::fromUtf8(text));
    }
    // The value cell beside a label of the summary.
    static QString Cell(TfmCompany& form, const char* label) {
        auto* grid = form.cvCompanyReport;
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->columnCount(); c += 2)
                if (grid->item(r, c)->text() == QString::fromUtf8(label)) return grid->item(r, c + 1)->text();
        return QStringLiteral("<no cell>");
    }
};

TEST_F(Company, AnAccountSetWithoutACompanyGetsOneSavedWithItsLimits) {
    Execute("DELETE FROM COMPANY");
    auto* form = OpenCompany();
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    // the new row waits for 保存; closing now would ask
    EXPECT_TRUE(form->aiSave->isEnabled());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM COMPANY").at(0), "0");

    dialogs.tips.clear();
    EXPECT_FALSE(form->SaveExecute());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入公司全称！"));
    EXPECT_TRUE(form->Control(QStringLiteral("edFullName"))->hasFocus() || !form->isActiveWindow());

    Type(*form, "edFullName", "正大商贸有限公司");
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->Control(QStringLiteral("edPYCOde")))->text(), QStringLiteral("ZDSMYXGS"));
    Type(*form, "edAddress", "长江路 8 号");
    Type(*form, "edReceiveLimit", "50000.5");
    Type(*form, "edPayLimit", "20000");
    Type(*form, "edDeltaLimit", "0.01");
    qobject_cast<QPlainTextEdit*>(form->Control(QStringLiteral("edMemo")))->setPlainText(QStringLiteral("总店"));
    Shots(form, QStringLiteral("kvBaseInfo-company"));
    // it fits a screen 1024 wide (the test's screen is a small one: its edits were narrowed)
    EXPECT_LE(form->minimumSizeHint().width(), 1024);
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT NAME_, PY_, ADDRESS, RECEIVELIMIT, PAYLIMIT, DELTALIMIT, REMARK FROM COMPANY").at(0),
              "正大商贸有限公司|ZDSMYXGS|长江路 8 号|50000.5000|20000.0000|0.0100|总店");
    EXPECT_FALSE(form->aiSave->isEnabled());

    // a blank pinyin code is refused too; 撤销 brings the stored row back
    Type(*form, "edPYCOde", " ");
    dialogs.tips.clear();
    EXPECT_FALSE(form->SaveExecute());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入公司拼音码！"));
    form->CancelExecute();
    EXPECT_EQ(qobject_cast<QLineEdit*>(form->Control(QStringLiteral("edPYCOde")))->text(), QStringLiteral("ZDSMYXGS"));

    // the next start finds the row and makes none
    ActionController().CloseAction(QStringLiteral("公司信息"), false);
    form = OpenCompany();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->aiSave->isEnabled());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM COMPANY").at(0), "1");
}

TEST_F(Company, TheSummaryIsThePlainSqlAndItsMoneyOnlyForTheBalanceSheetsUsers) {
    const auto sql = Sql("SELECT EMPLOYEETOTAL, PARTNERTOTAL, STOREHOUSETOTAL, GOODSTOTAL, CASHTOTAL, CASHBANKTOTAL, RECEIVETOTAL, "
                         "PAYTOTAL, COSTTOTAL, PROFITTOTAL FROM P_COMPANYREPORT(0, 2)").at(0);
    const QStringList expected = QString::fromStdString(sql).split(QLatin1Char('|'));
    ASSERT_EQ(expected.size(), 10);
    const char* labels[] = {"员工总数", "往来单位总数", "仓库总数", "经营商品种总数", "现金总额", "银行存款总额", "应收总额", "应付总额", "库存总金额", "公司总收益"};
    const auto number = [](QString text) {
        for (const char* unit : {"个", "种", "元"}) text.remove(QString::fromUtf8(unit));
        return text.toDouble();
    };

    auto* form = OpenCompany();
    ASSERT_NE(form, nullptr);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_DOUBLE_EQ(number(Cell(*form, labels[i])), expected[i].toDouble());
        EXPECT_TRUE(Cell(*form, labels[i]).endsWith(QString::fromUtf8(i < 3 ? "个" : i == 3 ? "种" : "元")));
    }
    EXPECT_EQ(Cell(*form, "开账日期").left(10), ClientConfig().PeriodBeginDate.toString(QStringLiteral("yyyy-MM-dd")));

    // a clerk who may open the chart of accounts but not the balance sheet
    SetPermit(10101, 0x5B09D99D01049F8C, 1);
    SetPermit(10101, 0x039FB6AE01049F8C, 1);
    SetPermit(10101, kAssetBalance, -1);
    LoginAs("10101", "123456");
    form = OpenCompany();
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(labels[i]);
        if (i < 4) EXPECT_DOUBLE_EQ(number(Cell(*form, labels[i])), expected[i].toDouble());
        else EXPECT_EQ(Cell(*form, labels[i]), QStringLiteral("***"));
    }
    Shots(form, QStringLiteral("kvBaseInfo-company-clerk"));
    // nor does the money travel to that clerk
    const auto wire = ServiceProxy().GetBaseInfoService().GetCompanyReport();
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->CashBankTotal, 0.0);
    EXPECT_EQ(wire->CostTotal, 0.0);
    EXPECT_EQ(wire->ProfitTotal, 0.0);
    EXPECT_DOUBLE_EQ(wire->EmployeeTotal, expected[0].toDouble());

    // with the balance sheet the clerk sees the money, but the stock and the profit are at cost:
    // they stay hidden, on the screen and on the wire, until he may also see cost
    SetPermit(10101, kAssetBalance, 1);
    Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID = 10101");
    LoginAs("10101", "123456");
    form = OpenCompany();
    ASSERT_NE(form, nullptr);
    EXPECT_DOUBLE_EQ(number(Cell(*form, "现金总额")), expected[4].toDouble());
    EXPECT_EQ(Cell(*form, "库存总金额"), QStringLiteral("***"));
    EXPECT_EQ(Cell(*form, "公司总收益"), QStringLiteral("***"));
    EXPECT_EQ(ServiceProxy().GetBaseInfoService().GetCompanyReport()->CostTotal, 0.0);

    Execute("INSERT INTO USERPERMIT (ID_, NAME_, \"VALUE\", USERID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), '查看成本', '1', 10101)");
    LoginAs("10101", "123456");
    form = OpenCompany();
    ASSERT_NE(form, nullptr);
    EXPECT_DOUBLE_EQ(number(Cell(*form, "库存总金额")), expected[8].toDouble());
    EXPECT_DOUBLE_EQ(number(Cell(*form, "公司总收益")), expected[9].toDouble());
}

} // namespace
} // namespace kvbaseinfotest
