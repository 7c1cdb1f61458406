// "支付方式": the grid shows the table, new rows, the refusals of the save, refresh, the exit
// question and the account picker, against the demo account set.
#include "BaseInfoFixture.hpp"

namespace kvbaseinfotest {
namespace {

// Serves as a snapshot of the table before and after a refused save, and as the expected grid
// contents. The column order must match the text built in the grid test.
constexpr const char* kRows = "SELECT ID_, NAME_, CODE_, PY_, ACCOUNT_ID, ISDEFAULT, STOPED, REMARK FROM PAYMENTTYPE ORDER BY ID_";

// Fixture that opens the payment type form and edits it through the grid's model, as a user's
// input would arrive.
class PaymentTypes : public BaseInfoClient {
protected:
    void SetUp() override {
        BaseInfoClient::SetUp();
        if (HasFatalFailure()) return;
        form = Open<TfmPaymentType>("支付方式");
        ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
        ASSERT_GT(form->Model().rowCount(), 0);
        // Any account the picker offers will do for a valid row, so the first is taken.
        leaf = PaymentAccounts().front().Id;
    }
    int Column(const char* field) { return form->Model().ColumnOfField(QString::fromLatin1(field)); }
    // Makes the cell current before writing, so the row being edited is also the form's current
    // row. Tick columns take a check state under the check role and the others a value under the
    // edit role. The ASSERTs need a function returning void.
    void Set(int row, const char* field, const QVariant& v) {
        const QModelIndex i = form->Model().index(row, Column(field));
        form->Grid()->setCurrentIndex(i);
        if (form->Model().Column(i.column()).editor == TkvColumnEditor::Check)
            ASSERT_TRUE(form->Model().setData(i, v.toBool() ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
        else
            ASSERT_TRUE(form->Model().setData(i, v, Qt::EditRole));
    }
    QString Text(int row, const char* field) { return form->Model().index(row, Column(field)).data().toString(); }
    // A complete new row (name, account), not the default; returns its position.
    int NewRow(const QString& name) {
        // The command leaves the new row current, which is how its position is found.
        form->aiNew->trigger();
        const int row = form->Grid()->currentIndex().row();
        Set(row, "NAME_", name);
        Set(row, "ACCOUNT_ID", QVariant::fromValue<qlonglong>(leaf));
        return row;
    }
    TfmPaymentType* form = nullptr;
    std::int64_t leaf = 0;
};

// Compares the raw values first and what is displayed afterwards, since the account is held as an
// id but shown by name.
TEST_F(PaymentTypes, TheGridShowsWhatAPlainReadOfTheTableGives) {
    std::vector<std::string> shown;
    auto& ds = form->Action().MainTable().Data();
    for (int r = 0; r < form->Model().rowCount(); ++r) {
        const auto& row = ds.visibleRow(static_cast<std::size_t>(r)).values;
        const auto text = [&](const char* f) {
            // Null is written as "<null>", as Sql writes it, so an empty text and a null are told
            // apart.
            const auto& v = row[ds.requireField(f)];
            return v.isNull() ? std::string("<null>") : v.asString();
        };
        shown.push_back(text("ID_") + "|" + text("NAME_") + "|" + text("CODE_") + "|" + text("PY_") + "|" + text("ACCOUNT_ID") + "|" +
                        text("ISDEFAULT") + "|" + text("STOPED") + "|" + text("REMARK"));
    }
    // Both sides are sorted as text, so the grid's own row order plays no part.
    std::sort(shown.begin(), shown.end());
    auto expected = Sql(kRows);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // what the clerk reads: the account by name, the flags as ticks
    const auto accountName = Sql("SELECT A.NAME_ FROM PAYMENTTYPE P JOIN ACCOUNT A ON A.ID_ = P.ACCOUNT_ID WHERE P.ID_ = " +
                                 ds.visibleRow(0).values[ds.requireField("ID_")].asString());
    ASSERT_EQ(accountName.size(), 1u);
    EXPECT_EQ(Text(0, "ACCOUNT_ID").toStdString(), accountName.front());
    // A value under the check role means that the cell draws a tick box; an unticked one is not
    // null either.
    EXPECT_FALSE(form->Model().index(0, Column("ISDEFAULT")).data(Qt::CheckStateRole).isNull());
    QStringList bar;
    for (auto* a : form->ToolBar()->actions()) bar << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(bar, (QStringList{"新建", "修改", "删除", "刷新", "保存", "撤销", "|", "列配置", "退出"}));
    Screenshot(form, "kvBaseInfo-payment-types");
}

TEST_F(PaymentTypes, ANewRowGetsItsPinyinIdAndStampsAndIsInTheTableAfterSaving) {
    const int row = NewRow(QStringLiteral("微信支付"));
    auto& ds = form->Action().MainTable().Data();
    // value and isNull read the dataset's current record, which has to be moved to the new row.
    ds.moveTo(static_cast<std::size_t>(row));
    EXPECT_EQ(Text(row, "PY_"), QStringLiteral("WXZF"));
    const auto id = ds.value("ID_").asInt64();
    EXPECT_GT(id, 0);
    EXPECT_FALSE(ds.isNull("CD_"));
    EXPECT_FALSE(ds.isNull("MD_"));
    EXPECT_EQ(ds.value("SHOP_ID").asInt64(), ClientConfig().ShopId);
    // The button's state may not have been brought up to date yet, so if it is disabled the
    // actions are updated and it is asked once more.
    EXPECT_TRUE(form->aiSave->isEnabled() || (form->UpdateActions(), form->aiSave->isEnabled()));
    Screenshot(form, "kvBaseInfo-payment-types-new-row");
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Sql("SELECT NAME_, PY_, ACCOUNT_ID, ISDEFAULT, STOPED, SHOP_ID FROM PAYMENTTYPE WHERE ID_ = " + std::to_string(id)),
              (std::vector<std::string>{"微信支付|WXZF|" + std::to_string(leaf) + "|0|0|" + std::to_string(ClientConfig().ShopId)}));
    EXPECT_FALSE(form->Action().IsEditing());
}

// Each case spoils the rows, expects exactly one tip and an unchanged table, then refreshes. The
// refresh drops the spoiled rows, so the next case starts from the stored ones and defaultRow
// still points at the right row.
TEST_F(PaymentTypes, EveryRefusalOfTheSaveLeavesTheTableAsItWas) {
    const auto before = Sql(kRows);
    ASSERT_GE(before.size(), 1u);
    struct Case {
        const char* message;
        std::function<void()> arrange;
    };
    // Finds the row ticked as default, or -1, which stops the test before that index is used.
    const int defaultRow = [&] {
        for (int r = 0; r < form->Model().rowCount(); ++r)
            if (form->Model().index(r, Column("ISDEFAULT")).data(Qt::CheckStateRole).toInt() == Qt::Checked) return r;
        return -1;
    }();
    ASSERT_GE(defaultRow, 0);
    const Case cases[] = {
        {"请输入支付方式名称！", [&] { Set(NewRow(QString()), "ACCOUNT_ID", QVariant::fromValue<qlonglong>(leaf)); }},
        {"请输入拼音码！", [&] { Set(NewRow(QStringLiteral("现金券")), "PY_", QString()); }},
        {"请输入对应会计科目！", [&] { Set(NewRow(QStringLiteral("储值卡")), "ACCOUNT_ID", QVariant()); }},
        // a row other than the current one without its account
        {"必须指定对应会计科目！", [&] {
             // The first row gets account 0, then a second, complete row becomes current. The save
             // must therefore look beyond the current row, and it answers with another message
             // than for a current row without its account.
             const int other = NewRow(QStringLiteral("代金券"));
             Set(other, "ACCOUNT_ID", QVariant::fromValue<qlonglong>(0));
             NewRow(QStringLiteral("礼品卡"));
         }},
        // two defaults, one of them stopped
        {"缺省支付方式只能有一个！", [&] {
             // Together with the stored default this makes two. Stopping the new one doesn't take
             // it out of the count.
             const int row = NewRow(QStringLiteral("支付宝"));
             Set(row, "ISDEFAULT", true);
             Set(row, "STOPED", true);
         }},
        {"请指定一个默认的支付方式！", [&] { Set(defaultRow, "ISDEFAULT", false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        dialogs.tips.clear();
        c.arrange();
        EXPECT_FALSE(form->SaveExecute());
        EXPECT_EQ(dialogs.tips, QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(form->Action().IsEditing());  // the rows stay as typed
        EXPECT_EQ(Sql(kRows), before);
        form->RefreshExecute();
        EXPECT_FALSE(form->Action().IsEditing());
    }
}

TEST_F(PaymentTypes, EnterInTheGridMovesToTheNextCellAndOnToTheNextRow) {
    form->Grid()->setFocus();
    const int last = form->Model().columnCount() - 1;
    struct Case {
        int row, column, nextRow, nextColumn;
    };
    // Covers the first cell, one in the middle and the end of a row: from the last column of row 0
    // the cursor goes to row 1, column 0, so the table needs a second row.
    for (const Case c : {Case{0, 0, 0, 1}, Case{0, 3, 0, 4}, Case{0, last, 1, 0}}) {
        SCOPED_TRACE(c.column);
        form->Grid()->setCurrentIndex(form->Model().index(c.row, c.column));
        QTest::keyClick(form->Grid(), Qt::Key_Return);
        EXPECT_EQ(form->Grid()->currentIndex().row(), c.nextRow);
        EXPECT_EQ(form->Grid()->currentIndex().column(), c.nextColumn);
    }
}

// Leaves both kinds of unsaved work behind, an added row and a changed remark, and expects the
// refresh to drop the two together.
TEST_F(PaymentTypes, RefreshDiscardsTheRowsNotSaved) {
    const int rows = form->Model().rowCount();
    NewRow(QStringLiteral("临时"));
    Set(0, "REMARK", QStringLiteral("改过"));
    EXPECT_EQ(form->Model().rowCount(), rows + 1);
    form->aiRefresh->trigger();
    EXPECT_EQ(form->Model().rowCount(), rows);
    EXPECT_NE(Text(0, "REMARK"), QStringLiteral("改过"));
    EXPECT_FALSE(form->Action().IsEditing());
}

// The loop covers the answers after which nothing is stored; the accepted save and the exit
// without changes follow it.
TEST_F(PaymentTypes, TheExitQuestionSavesDiscardsOrStays) {
    struct Case {
        const char* name;
        TkvAnswer answer;
        QString newName;
        bool closes;
        bool stored;
    };
    // In the second case the empty name makes the save fail, so a Yes must not close the form and
    // lose the row.
    const Case cases[] = {
        {"cancel stays", TkvAnswer::Cancel, QStringLiteral("银联卡"), false, false},
        {"yes with a refused save stays", TkvAnswer::Yes, QString(), false, false},
        {"no closes without saving", TkvAnswer::No, QStringLiteral("银联卡"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that closed the form has set the pointer to null, so the next one opens it again.
        if (!form) form = Open<TfmPaymentType>("支付方式");
        ASSERT_NE(form, nullptr);
        const int row = NewRow(c.newName);
        (void)row;
        dialogs.questions.clear();
        dialogs.answers = {c.answer};
        form->actExit->trigger();
        EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("支付方式已经修改，是否保存？")});
        // A closed form is no longer among the open actions; this is asked of the controller
        // because the form pointer may not be used after closing.
        EXPECT_EQ(ActionController().OpenAction(QStringLiteral("支付方式")) == nullptr, c.closes);
        EXPECT_TRUE(Sql("SELECT ID_ FROM PAYMENTTYPE WHERE NAME_ = '银联卡'").empty());
        // A form that stayed still holds the unsaved row, which would spoil the next case unless
        // refreshed away.
        if (!c.closes) form->RefreshExecute();
        else form = nullptr;
    }
    form = Open<TfmPaymentType>("支付方式");
    ASSERT_NE(form, nullptr);
    NewRow(QStringLiteral("银联卡"));
    // The same answer as in the refused case, now with a complete row: it is saved and the form
    // closes.
    dialogs.answers = {TkvAnswer::Yes};
    form->actExit->trigger();
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("支付方式")), nullptr);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PAYMENTTYPE WHERE NAME_ = '银联卡'"), std::vector<std::string>{"1"});
    // nothing changed: no question
    form = Open<TfmPaymentType>("支付方式");
    dialogs.questions.clear();
    form->actExit->trigger();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(ActionController().OpenAction(QStringLiteral("支付方式")), nullptr);
}

TEST_F(PaymentTypes, TheAccountPickerOffersExactlyTheLeafAccountsBelowCashAndBank) {
    const std::string shop = std::to_string(ClientConfig().ShopId);
    // Starts at this shop's accounts 1001 and 1002, walks down through PARENT_ID and keeps those
    // that are nobody's parent. A starting account without children is itself a leaf and counts.
    const auto expected = Sql("WITH RECURSIVE T (ID_) AS (SELECT ID_ FROM ACCOUNT WHERE CODE_ IN ('1001', '1002') AND SHOP_ID = " + shop +
                              " UNION ALL SELECT A.ID_ FROM ACCOUNT A JOIN T ON A.PARENT_ID = T.ID_) "
                              "SELECT ID_ FROM T WHERE NOT EXISTS (SELECT 1 FROM ACCOUNT C WHERE C.PARENT_ID = T.ID_) ORDER BY ID_");
    // Two empty lists would be equal too, so there must be something to offer.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> offered;
    for (const auto& item : PaymentAccounts()) offered.push_back(std::to_string(item.Id));
    // Compares as numbers because the query orders by a numeric id: 9 comes before 10, while text
    // order would turn them round.
    std::sort(offered.begin(), offered.end(), [](const auto& a, const auto& b) { return std::stoll(a) < std::stoll(b); });
    EXPECT_EQ(offered, expected);

    // the grid's account editor takes a typed code of one of them, and only of them
    const QModelIndex cell = form->Model().index(0, Column("ACCOUNT_ID"));
    form->Grid()->setCurrentIndex(cell);
    // The editor widget is looked up among the grid's children, so the cell has to be put into
    // edit mode first.
    form->Grid()->edit(cell);
    auto* editor = form->Grid()->findChild<TdgBaseInfoEdit*>();
    ASSERT_NE(editor, nullptr);
    // Stands in for the selection dialog and picks nothing, so a code without a match can't leave
    // the test waiting for a user.
    TdgBaseInfoEdit::SetPicker([](const std::vector<TkvLookupItem>&, QWidget*) { return std::nullopt; });
    const auto item = PaymentAccounts().back();
    editor->Editor()->setText(item.Code);
    EXPECT_TRUE(editor->ValidateText());
    EXPECT_EQ(editor->Value(), item.Id);
    editor->Editor()->setText(QStringLiteral("2202"));  // payables: no cash or bank account
    EXPECT_FALSE(editor->ValidateText());
    // The refused code leaves the earlier choice in place.
    EXPECT_EQ(editor->Value(), item.Id);
    TdgBaseInfoEdit::SetPicker({});
    Screenshot(form, "kvBaseInfo-payment-types-account");
}

} // namespace
} // namespace kvbaseinfotest
