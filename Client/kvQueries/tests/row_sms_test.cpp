// "发送短信到往来单位" and "发送短信到经手人" from a statistic's row: the message goes through
// kvSMSService to a stand-in gateway on 127.0.0.1 and is kept in SMSLOG with the row's number; a
// row whose partner has no number gets a tip and sends nothing.
#include "QueriesFixture.hpp"

#include "SmsGatewayStandIn.hpp"

#include "kv/client/Sms.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace kvqueriestest {
namespace {

class RowMessages : public kvsystemtest::WithSmsGateway<QueriesClient> {
protected:
    // Runs the command with the dialog answered: `text` typed and "发送" clicked; the dialog's title.
    QString Answer(QAction* command, const QString& text) {
        QString title;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            title = dialog->windowTitle();
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("edContent"))->setPlainText(text);
            Screenshot(dialog, QStringLiteral("kvQueries-TfmSendSMS"));
            dialog->findChild<QPushButton*>(QStringLiteral("btnSend"))->click();
        });
        command->trigger();
        return title;
    }
};

TEST_F(RowMessages, ARowsPartnerAndEmployeeGetTheMessageAndItIsLogged) {
    const auto customer = zembra::db::report::Fixture::kCustomer2;
    Execute("UPDATE PARTNER SET MOBILPHONE = '13900000002' WHERE ID_ = " + std::to_string(customer));
    auto* form = Open(QStringLiteral("销售统计(按客户)"));
    ASSERT_NE(form, nullptr);
    March(*form);
    static_cast<TfmTreeQuery*>(form)->SetLineMode(1);
    ASSERT_TRUE(form->RunQuery()) << tips.join(' ').toStdString();
    ASSERT_TRUE(form->LocateRow(QStringLiteral("OBJECTID"), QVariant(qint64(customer))));
    form->UpdateActions();
    EXPECT_TRUE(form->actSendSMSToPartner->isVisible());
    EXPECT_FALSE(form->actSendSMSToOperator->isVisible()) << "the row has no operator field";
    EXPECT_EQ(Answer(form->actSendSMSToPartner, QStringLiteral("您的货已发出")), QStringLiteral("发送短信"));
    EXPECT_EQ(Sql("SELECT PHONENO || '|' || CONTENT || '|' || OPERATOR_ID FROM SMSLOG").at(0), "13900000002|您的货已发出|0");
    ASSERT_EQ(gateway.Requests().size(), 1u);

    // a partner without a number: a tip, nothing sent
    Execute("UPDATE PARTNER SET MOBILPHONE = NULL WHERE ID_ <> " + std::to_string(customer));
    auto& ds = form->Rows();
    for (std::size_t r = 0; r < ds.recordCount(); ++r) {
        const auto id = ds.visibleRow(r).values[static_cast<std::size_t>(ds.fieldIndex("OBJECTID"))].asInt64();
        if (id == customer) continue;
        form->SetCurrentRow(static_cast<int>(r));
        tips.clear();
        EXPECT_FALSE(form->SendSMSFor(TfmQueryAction::TkvCard::Partner));
        EXPECT_TRUE(tips.join(' ').contains(QStringLiteral("该往来单位没有手机号码！"))) << tips.join(' ').toStdString();
        break;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM SMSLOG").at(0), "1");

    // an employee statistic's row is the operator: the employee's mobile number
    auto* staff = Open(QStringLiteral("销售统计(按职员)"));
    ASSERT_NE(staff, nullptr);
    March(*staff);
    static_cast<TfmTreeQuery*>(staff)->SetLineMode(1);
    ASSERT_TRUE(staff->RunQuery());
    ASSERT_GT(staff->Rows().recordCount(), 0u);
    staff->SetCurrentRow(0);
    staff->UpdateActions();
    EXPECT_TRUE(staff->actSendSMSToOperator->isVisible());
    const std::string employee = staff->RowValue(QStringLiteral("OBJECTID")).toString().toStdString();
    Answer(staff->actSendSMSToOperator, QStringLiteral("明早开会"));
    EXPECT_EQ(Sql("SELECT PHONENO FROM SMSLOG WHERE CONTENT = '明早开会'").at(0),
              Sql("SELECT TRIM(PHONE2) FROM EMPLOYEES WHERE ID_ = " + employee).at(0));
}

} // namespace
} // namespace kvqueriestest
