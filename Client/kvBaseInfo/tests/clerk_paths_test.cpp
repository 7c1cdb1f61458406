// What a clerk meets on the screens as a whole: a value typed into an open cell belongs to the next
// command and survives the close, message boxes and pickers read in Chinese, the record dialog shows
// every command with its picture, a tree list opens on rows, the spreadsheet export says where it
// wrote, the column chooser offers only the clerk's columns, and no exception ends the program.
#include "BaseInfoFixture.hpp"

#include "fuStoreHouse.hpp"

#include "kv/client/Application.hpp"
#include "kv/client/BaseInfoEdit.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace kvbaseinfotest {
namespace {

class ClerkPaths : public BaseInfoClient {
protected:
    // Opens the cell editor of a field in the payment types' first row.
    QWidget* OpenEditor(TfmPaymentType& form, const char* field) {
        const QModelIndex i = form.Model().index(0, form.Model().ColumnOfField(QString::fromLatin1(field)));
        form.Grid()->setFocus();
        form.Grid()->setCurrentIndex(i);
        form.Grid()->edit(i);
        QCoreApplication::processEvents();
        return form.Grid()->indexWidget(i);
    }
    std::string FirstPaymentId(TfmPaymentType& form) {
        auto& ds = form.Action().MainTable().Data();
        return ds.visibleRow(0).values[ds.requireField("ID_")].asString();
    }
};

TEST_F(ClerkPaths, AValueInAnOpenCellEditorCountsForSaveAndForTheExitQuestion) {
    auto* form = Open<TfmPaymentType>("支付方式");
    ASSERT_NE(form, nullptr);
    const std::string id = FirstPaymentId(*form);
    // a remark typed and not yet left: save is offered and sends it
    auto* remark = qobject_cast<QLineEdit*>(OpenEditor(*form, "REMARK"));
    ASSERT_NE(remark, nullptr);
    remark->setText(QStringLiteral("柜台收款"));
    form->UpdateActions();
    EXPECT_TRUE(form->aiSave->isEnabled());
    EXPECT_TRUE(form->aiCancel->isEnabled());
    form->aiSave->trigger();
    EXPECT_EQ(Sql("SELECT REMARK FROM PAYMENTTYPE WHERE ID_ = " + id), std::vector<std::string>{"柜台收款"}) << dialogs.LastTip().toStdString();

    // an account just picked in the cell is the one saved
    const auto accounts = PaymentAccounts();
    ASSERT_GE(accounts.size(), 2u);
    const std::string current = Sql("SELECT ACCOUNT_ID FROM PAYMENTTYPE WHERE ID_ = " + id).at(0);
    const auto other = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return std::to_string(a.Id) != current; });
    auto* account = qobject_cast<TdgBaseInfoEdit*>(OpenEditor(*form, "ACCOUNT_ID"));
    ASSERT_NE(account, nullptr);
    account->SetValue(other->Id);
    form->UpdateActions();  // as the idle update does: an open editor makes 保存 available
    form->aiSave->trigger();
    EXPECT_EQ(Sql("SELECT ACCOUNT_ID FROM PAYMENTTYPE WHERE ID_ = " + id), std::vector<std::string>{std::to_string(other->Id)});

    // typed and not left, then 退出: the question comes, and no leaves the table as it was
    remark = qobject_cast<QLineEdit*>(OpenEditor(*form, "REMARK"));
    ASSERT_NE(remark, nullptr);
    remark->setText(QStringLiteral("不要了"));
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::No};
    form->actExit->trigger();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("支付方式已经修改，是否保存？")});
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("支付方式")), nullptr);
    EXPECT_EQ(Sql("SELECT REMARK FROM PAYMENTTYPE WHERE ID_ = " + id), std::vector<std::string>{"柜台收款"});
}

TEST_F(ClerkPaths, ClosingAScreenWithACellEditorOpenNeverCrashes) {
    // closed without a question (as the main window does at logout) and with one
    for (const bool ask : {false, true}) {
        SCOPED_TRACE(ask ? "asked" : "forced");
        auto* form = Open<TfmPaymentType>("支付方式");
        ASSERT_NE(form, nullptr);
        auto* remark = qobject_cast<QLineEdit*>(OpenEditor(*form, "REMARK"));
        ASSERT_NE(remark, nullptr);
        remark->setText(QStringLiteral("关闭时还在编辑"));
        dialogs.answers = {TkvAnswer::No};
        EXPECT_TRUE(ActionController().CloseAction(QStringLiteral("支付方式"), ask));
        QCoreApplication::processEvents();
        EXPECT_EQ(ActionController().OpenAction(QStringLiteral("支付方式")), nullptr);
    }
    EXPECT_TRUE(Sql("SELECT ID_ FROM PAYMENTTYPE WHERE REMARK = '关闭时还在编辑'").empty());
}

TEST_F(ClerkPaths, AnExceptionOutOfAnEventHandlerIsShownAndTheProgramGoesOn) {
    class Throwing : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) throw std::runtime_error("处理事件时出错");
            return QObject::event(e);
        }
    } target;
    QEvent e(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &e));
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("处理事件时出错"));
}

TEST_F(ClerkPaths, MessageBoxesAndPickersReadInChinese) {
    EXPECT_TRUE(LoadQtTranslations().contains(QStringLiteral("qtbase_zh_CN")));
    const QRegularExpression english(QStringLiteral("OK|Yes|No|Cancel|Save|Close|Open"));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Close |
                             QDialogButtonBox::Open);
    QStringList texts;
    for (auto* b : box.buttons()) texts << b->text();
    for (auto* b : buttons.buttons()) texts << b->text();
    ASSERT_EQ(texts.size(), 9);
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (const auto& t : texts) {
        EXPECT_FALSE(english.match(t).hasMatch()) << t.toStdString();
        EXPECT_TRUE(chinese.match(t).hasMatch()) << t.toStdString();
    }
}

TEST_F(ClerkPaths, TheRecordDialogShowsEveryCommandWithItsPicture) {
    TkvStorehouseEditor editor;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(-1));
    form.show();
    QCoreApplication::processEvents();
    for (auto* a : form.toolBar->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        SCOPED_TRACE(a->text().toStdString());
        auto* button = form.toolBar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());  // not pushed into the overflow menu
        EXPECT_FALSE(a->icon().isNull());
    }
    auto* overflow = form.toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(!overflow || !overflow->isVisible());
    Screenshot(&form, "kvBaseInfo-storehouse-editor-toolbar");
}

TEST_F(ClerkPaths, ATreeListOpensOnAClassWithRows) {
    // the top class holds no storehouse: the list still opens on rows
    const auto top = Sql("SELECT MIN(ID_) FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS'").at(0);
    Execute("UPDATE STOREHOUSE SET STOREHOUSECLASS_ID = (SELECT MAX(ID_) FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS') "
            "WHERE STOREHOUSECLASS_ID = " + top);
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->Model().rowCount(), 0);
    ASSERT_NE(list->ClassTree->currentItem(), nullptr);
    const auto shown = list->ClassTree->currentItem()->text(1).toStdString();
    EXPECT_EQ(std::to_string(list->Action().CurrentClassId), shown);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM STOREHOUSE WHERE STOREHOUSECLASS_ID = " + shown).at(0),
              std::to_string(list->Model().rowCount()));
    for (auto* p = list->ClassTree->currentItem()->parent(); p; p = p->parent()) EXPECT_TRUE(p->isExpanded());
    Screenshot(list, "kvBaseInfo-storehouses-opened");
}

TEST_F(ClerkPaths, TheExportAsksWhereAndSaysWhereItWrote) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    list->UpdateActions();
    ASSERT_TRUE(list->actQuickExport->isEnabled());
    const QString chosen = QString::fromStdString((data.Path() / "仓库清单").string());
    QString suggested;
    const auto previous = SetSaveFileHook([&](const QString&, const QString& offered, const QString&) {
        suggested = offered;
        return chosen;
    });
    list->actQuickExport->trigger();
    SetSaveFileHook(previous);
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/Export/仓库信息.xlsx"))) << suggested.toStdString();
    EXPECT_TRUE(QFileInfo::exists(chosen + ".xlsx"));
    EXPECT_TRUE(dialogs.LastTip().contains(chosen + ".xlsx")) << dialogs.LastTip().toStdString();
    // cancelled: nothing written, nothing said
    dialogs.tips.clear();
    const auto cancel = SetSaveFileHook([](const QString&, const QString&, const QString&) { return QString(); });
    list->actQuickExport->trigger();
    SetSaveFileHook(cancel);
    EXPECT_TRUE(dialogs.tips.isEmpty());
}

TEST_F(ClerkPaths, TheColumnChooserOffersOnlyTheClerksColumns) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    QStringList offered;
    TkvActionForm::ColumnChooserHook = [&](QMenu& menu) {
        for (auto* a : menu.actions()) offered << a->text();
    };
    list->actGridColumnCustomize->trigger();
    TkvActionForm::ColumnChooserHook = nullptr;
    EXPECT_FALSE(offered.contains(QStringLiteral("Id_")));
    EXPECT_TRUE(offered.contains(QStringLiteral("仓库全称")));
}

} // namespace
} // namespace kvbaseinfotest
