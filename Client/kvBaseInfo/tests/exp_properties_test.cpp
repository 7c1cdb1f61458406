// "基本信息扩展属性": a page is left only with its four names, OK stores them and tells the other
// clients, the storehouse editor shows them, a kind without its row gets one, no logistics tab
// without that module.
#include "BaseInfoFixture.hpp"

#include "fuBaseInfoExpProperties.hpp"
#include "fuStoreHouse.hpp"

#include "zembra/remoting/event_receiver.hpp"

#include <QApplication>

#include <atomic>
#include <mutex>

namespace kvbaseinfotest {
namespace {

// The changed tables another client hears of.
struct Heard : ::kvLibrary::IBaseInfoChangedSink {
    // Takes the lock because events can come in while the test is asking Has.
    void BaseInfoChanged(const std::string& table) override {
        std::lock_guard lock(m);
        tables.push_back(table);
    }
    // An absent list adds nothing; a list is appended name by name, so Has finds a table whichever
    // of the two calls brought it.
    void BaseInfoListChanged(const std::optional<::kvLibrary::StringArray>& list) override {
        std::lock_guard lock(m);
        if (list) tables.insert(tables.end(), list->begin(), list->end());
    }
    bool Has(const std::string& table) {
        std::lock_guard lock(m);
        return std::find(tables.begin(), tables.end(), table) != tables.end();
    }
    std::mutex m;
    std::vector<std::string> tables;
};

class ExpProperties : public BaseInfoClient {
protected:
    // Gives one text per stored row, with the four names joined by a bar. A kind without a row
    // gives an empty list and a kind stored twice gives two entries, so comparing with one text
    // also checks the number of rows.
    std::vector<std::string> Names(int kind) {
        return Sql("SELECT PROPERTYNAME1, PROPERTYNAME2, PROPERTYNAME3, PROPERTYNAME4 FROM BASEINFOEXPPROPERTIES WHERE BASEINFOTYPE = " +
                   std::to_string(kind) + " ORDER BY ID_");
    }
    // Waits until the dialog is the active window, because focusWidget returns null while the
    // application has none.
    void Show(QDialog& dialog) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

TEST_F(ExpProperties, AnEmptyThirdGoodsNameKeepsThePageWithTheFocusOnIt) {
    TfmBaseInfoExpProperties dialog;
    Show(dialog);
    EXPECT_EQ(dialog.pgExpProperties->count(), 4);  // no logistics tab without the logistics module
    EXPECT_EQ(dialog.Edit(0, 2)->text(), QStringLiteral("扩展属性三"));
    // Two spaces, not an empty text: a name made of blanks has to be refused as empty.
    dialog.Edit(0, 2)->setText(QStringLiteral("  "));
    dialog.pgExpProperties->setCurrentIndex(1);
    EXPECT_EQ(dialog.pgExpProperties->currentIndex(), 0);
    EXPECT_EQ(dialogs.tips, QStringList{QStringLiteral("属性不能设为空值!")});
    EXPECT_EQ(QApplication::focusWidget(), dialog.Edit(0, 2));
    Screenshot(&dialog, "kvBaseInfo-exp-properties-refused");
    // OK refuses the same way and stores nothing
    dialog.actOkExecute();
    // The tips are not cleared in between, so the second one is the refusal by OK.
    EXPECT_EQ(dialogs.tips.size(), 2);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Names(0), (std::vector<std::string>{"扩展属性一|扩展属性二|扩展属性三|扩展属性四"}));
    dialog.Edit(0, 2)->setText(QStringLiteral("产地"));
    dialog.pgExpProperties->setCurrentIndex(1);
    EXPECT_EQ(dialog.pgExpProperties->currentIndex(), 1);
}

TEST_F(ExpProperties, OkStoresTheNamesTellsTheOtherClientsAndTheStorehouseEditorShowsThem) {
    // The listening client is connected and its receiver started before OK is pressed; an event
    // sent earlier would be missed.
    kvsystemtest::OtherClient other(port);
    Heard heard;
    rm::EventReceiver receiver(*other.channel, "kvLibrary");
    receiver.addHandler("BaseInfoChangedSink", [&](const rm::Message& event) {
        ::kvLibrary::TBaseInfoChangedSink_Invoker::dispatch(event, heard);
    });
    // Started only after the handler is in place, so no event arrives without one.
    receiver.start();

    TfmBaseInfoExpProperties dialog;
    Show(dialog);
    // Page 0 can be left here because its four names are filled. Page 3 matches kind 3 in the
    // table and the storehouse names read further down.
    dialog.pgExpProperties->setCurrentIndex(3);
    ASSERT_EQ(dialog.pgExpProperties->currentIndex(), 3);
    const QStringList names{QStringLiteral("面积"), QStringLiteral("温度"), QStringLiteral("负责人"), QStringLiteral("电话")};
    for (int i = 0; i < 4; ++i) dialog.Edit(3, i)->setText(names[i]);
    Screenshot(&dialog, "kvBaseInfo-exp-properties");
    dialog.actOkExecute();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Names(3), (std::vector<std::string>{"面积|温度|负责人|电话"}));
    // Saving the names of one page must leave the row of another kind as it was.
    EXPECT_EQ(Names(0), (std::vector<std::string>{"扩展属性一|扩展属性二|扩展属性三|扩展属性四"}));
    // The event comes over the connection some time after OK returns, so the test polls for it
    // instead of checking once.
    EXPECT_TRUE(WaitFor([&] { return heard.Has("BASEINFOEXPPROPERTIES"); }));
    // The handler refers to heard, so the receiver is stopped as soon as the event has been seen.
    receiver.stop();
    EXPECT_EQ(ExpPropertyNames(epStoreHouse), names);  // the cached copy was reloaded

    TkvStorehouseEditor editor;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(-1));
    form.show();
    ASSERT_NE(form.ExtGroup(), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.ExpLabel(i)->text(), names[i]);
    Screenshot(&form, "kvBaseInfo-storehouse-editor-exp-properties");
}

// With the row of kind 2 deleted, the dialog still shows its page, with empty names. OK must then
// insert one row for that kind and not write into a neighbour's, which is why the names of kind 1
// are kept for comparison.
TEST_F(ExpProperties, AKindWithoutItsRowGetsOneOfItsOwn) {
    Execute("DELETE FROM BASEINFOEXPPROPERTIES WHERE BASEINFOTYPE = 2");
    const auto partners = Names(1);
    TfmBaseInfoExpProperties dialog;
    Show(dialog);
    dialog.pgExpProperties->setCurrentIndex(2);
    ASSERT_EQ(dialog.pgExpProperties->currentIndex(), 2);
    EXPECT_TRUE(dialog.Edit(2, 0)->text().isEmpty());
    const char* names[] = {"工号", "身份证", "住址", "紧急联系人"};
    for (int i = 0; i < 4; ++i) dialog.Edit(2, i)->setText(QString::fromUtf8(names[i]));
    dialog.actOkExecute();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    // Exactly one row must exist now; a second insert would give two entries here.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"工号|身份证|住址|紧急联系人"}));
    EXPECT_EQ(Names(1), partners);
}

} // namespace
} // namespace kvbaseinfotest
