// "仓库信息": the list by class and by search, and the record editor: new storehouses, the input
// checks, a lock held by a second client, the close question, the pinyin rule, next and previous.
#include "BaseInfoFixture.hpp"

#include "fuStoreHouse.hpp"

#include <QPlainTextEdit>

namespace kvbaseinfotest {
namespace {

// Expectations come from the database: a test computes the ids it wants with SQL and compares them
// with what the list holds. Both sides go through a text sort, so row order is not tested.
class Storehouses : public BaseInfoClient {
protected:
    void SetUp() override {
        BaseInfoClient::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the queries below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        shop = std::to_string(ClientConfig().ShopId);
        // The smallest class id serves as the preset for new records and as the home of inserted
        // rows.
        firstClass = std::stoll(Sql("SELECT MIN(ID_) FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS'").at(0));
    }
    std::vector<std::string> ShownIds(TfmStoreHouse& list) {
        std::vector<std::string> ids;
        auto& ds = list.Action().MainTable().Data();
        // The rows are read from the dataset behind the grid, with each id taken as text, because
        // the SQL helper returns text too.
        for (std::size_t r = 0; r < ds.recordCount(); ++r) ids.push_back(ds.visibleRow(r).values[ds.requireField("ID_")].asString());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> SortedSql(const std::string& sql) {
        auto rows = Sql(sql);
        // This is the same text sort as for the shown ids, where "10" comes before "9". A numeric
        // sort on one side only would make equal sets compare as different.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The cast gives null when the control is not a QLineEdit, and callers use the result without
    // a check, so the name must match a line edit of the editor.
    static QLineEdit* Line(TfmBaseInfoEdit& form, const char* name) { return qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(name))); }
    static TdgBaseInfoEdit* ClassEdit(TfmBaseInfoEdit& form) { return qobject_cast<TdgBaseInfoEdit*>(form.Control(QStringLiteral("edStoreHouseClass"))); }
    std::string shop;
    std::int64_t firstClass = 0;
};

TEST_F(Storehouses, TheListShowsAClassAndTheSearchFindsOnlyTheShopsStorehouses) {
    // The name contains 仓 and the shop is 999. The class list filters by class alone, while a
    // search also filters by shop, so the search for 仓 would wrongly show this row if the shop
    // condition were dropped.
    Execute("INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, PY_, SHOP_ID, STOREHOUSECLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), "
            "'别店仓', '99', 'BDC', 999, " + std::to_string(firstClass) + ")");
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    EXPECT_GT(list->ClassTree->topLevelItemCount(), 0);
    const std::string classId = std::to_string(list->Action().CurrentClassId);
    EXPECT_EQ(ShownIds(*list), SortedSql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND STOREHOUSECLASS_ID = " + classId));
    Screenshot(list, "kvBaseInfo-storehouses");
    {
        // The width is read before the layout call because the expected value derives from it. The
        // integer arithmetic multiplies first: 121 becomes 363 / 4 = 90.
        const int search = list->edQueryAny->width();
        list->ApplySmallScreenLayout(1023);
        EXPECT_EQ(list->pcIndexMode->width(), 150);
        EXPECT_EQ(list->edQueryAny->width(), search * 3 / 4);
    }

    struct Case {
        const char* typed;
        std::string where;
    };
    // Blanks around the text are cut and its case is ignored, so "  zc " searches for ZC in code,
    // name, pinyin and remark. Chinese text is looked up in name and remark only, and an empty
    // text leaves just the shop filter.
    const Case cases[] = {
        {"", ""},
        {"  zc ", " AND (UPPER(CODE_) LIKE '%ZC%' OR UPPER(NAME_) LIKE '%ZC%' OR UPPER(PY_) LIKE '%ZC%' OR UPPER(REMARK) LIKE '%ZC%')"},
        {"仓", " AND (NAME_ LIKE '%仓%' OR REMARK LIKE '%仓%')"},
    };
    // The search page has to be current before the loop, since the refresh at its end repeats the
    // search only there.
    list->pcIndexMode->setCurrentIndex(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        list->edQueryAny->setText(QString::fromUtf8(c.typed));
        list->btnQueryAny->click();
        const auto expected = SortedSql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND SHOP_ID = " + shop + c.where);
        // Two empty lists would also compare equal, so each case must find at least one row to
        // prove anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(ShownIds(*list), expected);
        list->aiRefresh->trigger();  // on the search page: the same search again
        EXPECT_EQ(ShownIds(*list), expected);
    }
}

TEST_F(Storehouses, ANewStorehouseTakesTheChosenClassTheShopAndItsPinyin) {
    TkvStorehouseEditor editor;
    // The preset is set before Open so that the new record, asked for with -1, starts with this
    // class. The preset alone must not count as a change, which the Modified check below confirms.
    editor.ClassPreset = firstClass;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(-1));
    form.show();
    EXPECT_FALSE(form.actPrev->isVisible());  // no list behind it
    EXPECT_FALSE(editor.Modified());
    Line(form, "edFullName")->setText(QStringLiteral("新建北仓"));
    // The pinyin code takes the first letter of each syllable: xin jian bei cang gives XJBC.
    EXPECT_EQ(Line(form, "edPYCode")->text(), QStringLiteral("XJBC"));
    Line(form, "edCode")->setText(QStringLiteral("N1"));
    Screenshot(&form, "kvBaseInfo-storehouse-editor");
    // The unsaved record already carries its id. It is read before the save closes the form, and
    // the query below finds the stored row by it.
    const auto id = editor.Table().value("Id_").asInt64();
    form.actSaveAndClose->trigger();
    EXPECT_EQ(form.result(), QDialog::Accepted) << dialogs.LastTip().toStdString();
    // Sql returns one string per row with the columns joined by '|', so a single comparison covers
    // all five fields.
    EXPECT_EQ(Sql("SELECT NAME_, PY_, CODE_, SHOP_ID, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = " + std::to_string(id)),
              (std::vector<std::string>{"新建北仓|XJBC|N1|" + shop + "|" + std::to_string(firstClass)}));
}

TEST_F(Storehouses, TheInputChecksRefuseBeforeAnythingIsStored) {
    // The duplicate-name case depends on this setting; the other three cases fail on missing
    // input.
    ClientConfig().SetDBValue(QStringLiteral("CanSameName"), QStringLiteral("0"));
    const std::string existing = Sql("SELECT FIRST 1 NAME_ FROM STOREHOUSE WHERE ID_ > 0 ORDER BY ID_").at(0);
    struct Case {
        const char* message;
        QString name;
        bool clearPinyin;
        bool clearClass;
    };
    // The first case also has no pinyin, because a blank name yields none, yet only the name
    // message may appear. The checks therefore run in order and stop at the first failure.
    const Case cases[] = {
        {"请输入仓库全称!", QStringLiteral("  "), false, false},
        {"请输入拼音码!", QStringLiteral("西仓"), true, false},
        {"请选择仓库类别!", QStringLiteral("西仓"), false, true},
        {"系统不允许设置重复的名称，请刷新后检查！", QString::fromStdString(existing), false, false},
    };
    const auto before = Sql("SELECT COUNT(*) FROM STOREHOUSE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The tips pile up across cases, so they are cleared for the count of exactly one below to
        // hold.
        dialogs.tips.clear();
        TkvStorehouseEditor editor;
        editor.ClassPreset = firstClass;
        auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(-1));
        Line(form, "edFullName")->setText(c.name);
        // Setting the name fills in the pinyin, so the pinyin can only be emptied afterwards.
        if (c.clearPinyin) Line(form, "edPYCode")->clear();
        if (c.clearClass) ClassEdit(form)->SetValue(std::nullopt);
        form.actSave->trigger();
        // This check is fatal because front() on an empty list is undefined.
        ASSERT_EQ(dialogs.tips.size(), 1);
        EXPECT_TRUE(dialogs.tips.front().contains(QString::fromUtf8(c.message))) << dialogs.tips.front().toStdString();
        // A refused save keeps the clerk's input as a pending change.
        EXPECT_TRUE(editor.Modified());
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM STOREHOUSE"), before);
    }
}

TEST_F(Storehouses, ARecordAnotherClientHoldsOpensLockedAndCannotBeSaved) {
    const auto id = std::stoll(Sql("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 ORDER BY ID_").at(0));
    kvsystemtest::OtherClient other(port);
    std::string holder;
    // The second client must hold the lock before the editor opens the record, or the editor would
    // open it free.
    ASSERT_TRUE(other.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService").LockBaseInfoEditing(9, id, holder));
    TkvStorehouseEditor editor;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(id));
    form.show();
    form.UpdateLockStatus();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("仓库信息(已被其他用户锁定)"));
    EXPECT_TRUE(form.dbsStatus->text().startsWith(QStringLiteral("用户<"))) << form.dbsStatus->text().toStdString();
    EXPECT_TRUE(form.dbsStatus->text().endsWith(QStringLiteral(">正在编辑此基本信息！")));
    // A change is typed in first, so that the disabled save actions cannot be put down to an
    // unmodified record.
    Line(form, "edCode")->setText(QStringLiteral("X9"));
    form.UpdateActions();
    for (auto* a : {form.actSave, form.actSaveAndClose, form.actSaveAndNew, form.actCancel}) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    Screenshot(&form, "kvBaseInfo-storehouse-editor-locked");
    // once the other client lets go, the record opens free
    other.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService").UnlockBaseInfoEditing();
    // The typed X9 is dropped and the same record is loaded again after the unlock; the title and
    // the status line must then lose their lock texts.
    editor.Cancel();
    editor.LoadRecord(id);
    form.UpdateLockStatus();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("仓库信息"));
    EXPECT_TRUE(form.dbsStatus->text().isEmpty());
}

TEST_F(Storehouses, TheCloseQuestionSavesDiscardsOrKeepsTheWindow) {
    const auto id = std::stoll(Sql("SELECT FIRST 1 ID_ FROM STOREHOUSE WHERE ID_ > 0 ORDER BY ID_").at(0));
    const std::string remark = "SELECT REMARK FROM STOREHOUSE WHERE ID_ = " + std::to_string(id);
    // The remark is read once for all cases. That works because only the last case stores a new
    // one.
    const auto before = Sql(remark);
    struct Case {
        const char* name;
        TkvAnswer answer;
        QString newName;  // empty: the save is refused
        bool closes;
        bool stored;
    };
    // The saving case has to stay last, as it overwrites the remark the others are compared with.
    // In the third case the answer is yes, but the empty name makes the save fail, so the window
    // stays and the remark is unchanged.
    const Case cases[] = {
        {"cancel keeps the window", TkvAnswer::Cancel, QStringLiteral("总仓"), false, false},
        {"no closes without saving", TkvAnswer::No, QStringLiteral("总仓"), true, false},
        {"yes with a refused save keeps the window", TkvAnswer::Yes, QString(), false, false},
        {"yes saves and closes", TkvAnswer::Yes, QStringLiteral("总仓"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TkvStorehouseEditor editor;
        auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(id));
        form.show();
        Line(form, "edFullName")->setText(c.newName);
        // The remark changes in every case, which makes the record modified and gives a field to
        // read back from the database.
        qobject_cast<QPlainTextEdit*>(form.Control(QStringLiteral("edRemark")))->setPlainText(QStringLiteral("改过的备注"));
        dialogs.questions.clear();
        // The answer is queued before the close is triggered, because the question is asked during
        // the trigger.
        dialogs.answers = {c.answer};
        form.actClose->trigger();
        EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("基本信息数据已经被修改，要保存吗？")});
        EXPECT_EQ(!form.isVisible(), c.closes);
        EXPECT_EQ(Sql(remark), c.stored ? std::vector<std::string>{"改过的备注"} : before);
        // Where the window stayed open the edit is still pending, so it is dropped before the next
        // case opens the same record.
        editor.Cancel();
    }
}

TEST_F(Storehouses, ThePinyinFollowsTheNameOnlyWhenTheClerkTypesIt) {
    const auto row = Sql("SELECT FIRST 1 ID_, PY_ FROM STOREHOUSE WHERE ID_ > 0 ORDER BY ID_").at(0);
    // The row arrives as "id|pinyin", so "12|ZC" splits at the first bar into id 12 and pinyin ZC.
    const auto id = std::stoll(row.substr(0, row.find('|')));
    TkvStorehouseEditor editor;
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(id));
    EXPECT_EQ(Line(form, "edPYCode")->text().toStdString(), row.substr(row.find('|') + 1));  // showing changes nothing
    EXPECT_FALSE(editor.Modified());
    struct Case {
        const char* name;
        const char* pinyin;
    };
    // Letters and digits are kept as they are, so B2仓 gives B2C, and a name of blanks empties the
    // code.
    for (const Case c : {Case{"南区仓库", "NQCK"}, Case{"   ", ""}, Case{"B2仓", "B2C"}}) {
        SCOPED_TRACE(c.name);
        Line(form, "edFullName")->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(Line(form, "edPYCode")->text(), QString::fromUtf8(c.pinyin));
        // The record is checked besides the box, since a pinyin that only reached the display
        // would not be saved.
        EXPECT_EQ(QString::fromStdString(editor.Table().value("PY_").asString()), QString::fromUtf8(c.pinyin));
    }
}

TEST_F(Storehouses, NextAndPreviousWalkTheListsRows) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    // An empty search text lists the shop's storehouses without a text filter. At least two rows
    // are needed, because the end of the test steps back to rows - 2.
    list->edQueryAny->clear();
    list->QueryStorehouses();
    const int rows = list->Model().rowCount();
    ASSERT_GE(rows, 2);
    auto& ds = list->Action().MainTable().Data();
    const auto idAt = [&](int r) { return ds.visibleRow(static_cast<std::size_t>(r)).values[ds.requireField("ID_")].asInt64(); };
    // The grid and the editor start on the same record, so that the first step leads to row 1 in
    // both.
    list->Grid()->selectRow(0);
    TkvStorehouseEditor editor;
    // The list is handed over before Open; with it the next action is visible, whereas an editor
    // without a list hides its previous action.
    editor.SetListForm(list);
    auto& form = dynamic_cast<TfmBaseInfoEdit&>(editor.Open(idAt(0)));
    form.show();
    EXPECT_TRUE(form.actNext->isVisible());
    EXPECT_EQ(Line(form, "edFullName")->text().toStdString(), ds.visibleRow(0).values[ds.requireField("NAME_")].asString());
    for (int r = 1; r < rows; ++r) {
        form.actNext->trigger();
        EXPECT_EQ(editor.Table().value("Id_").asInt64(), idAt(r));
        EXPECT_EQ(list->Grid()->currentIndex().row(), r);
    }
    form.actNext->trigger();  // the last row: it stays
    EXPECT_EQ(editor.Table().value("Id_").asInt64(), idAt(rows - 1));
    // No further row is reported as -1, which is also the id that opens a new record, so a caller
    // must check for it.
    EXPECT_EQ(list->GetNextRecordId(), -1);
    // a changed record asks first; cancel stays on it
    Line(form, "edCode")->setText(QStringLiteral("Z9"));
    dialogs.answers = {TkvAnswer::Cancel};
    form.actPrev->trigger();
    EXPECT_EQ(editor.Table().value("Id_").asInt64(), idAt(rows - 1));
    // Cancel left Z9 pending, so the second step back asks again. No discards the edit and moves
    // on to an unmodified record.
    dialogs.answers = {TkvAnswer::No};
    form.actPrev->trigger();
    EXPECT_EQ(editor.Table().value("Id_").asInt64(), idAt(rows - 2));
    EXPECT_FALSE(editor.Modified());
}

TEST_F(Storehouses, DroppingRowsOnAClassMovesTheSelectedOnesAfterTheQuestion) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    list->QueryStorehouses();
    ASSERT_GE(list->Model().rowCount(), 2);
    const std::string target = Sql("SELECT FIRST 1 ID_ FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS' ORDER BY ID_ DESC").at(0);
    auto& ds = list->Action().MainTable().Data();
    const auto idAt = [&](int r) { return ds.visibleRow(static_cast<std::size_t>(r)).values[ds.requireField("ID_")].asString(); };
    // The ids are kept as text now, because the list is loaded anew after the move and row numbers
    // then mean other records.
    const std::string moved = idAt(0), kept = idAt(1);
    const std::string classes = "SELECT ID_, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ IN (" + moved + ", " + kept + ") ORDER BY ID_";
    const auto before = Sql(classes);
    list->Grid()->selectRow(0);

    // no: nothing changes
    dialogs.answers = {TkvAnswer::No};
    list->MoveSelectionToClass(std::stoll(target), QStringLiteral("目标类别"));
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("所选仓库信息信息的类别将改为\"目标类别\", 是否继续？")});
    EXPECT_EQ(Sql(classes), before);

    // pending edits: refused without the question, the edit stays
    ds.moveTo(1);
    ds.edit();
    ds.setValue("REMARK", zd::Value(std::string("未保存")));
    // Posting puts the edit into the dataset but not into the database, so the list counts as
    // being edited.
    ds.post();
    dialogs.questions.clear();
    list->MoveSelectionToClass(std::stoll(target), QStringLiteral("目标类别"));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先保存或撤销当前的修改，再移动类别！"));
    EXPECT_TRUE(list->Action().IsEditing());
    // The pending edit has to go, or the next move would be refused as well.
    list->Action().CancelEditing();

    // yes: only the selected row moves, and the list shows the target class
    list->Grid()->selectRow(0);
    dialogs.answers = {TkvAnswer::Yes};
    list->MoveSelectionToClass(std::stoll(target), QStringLiteral("目标类别"));
    EXPECT_EQ(Sql("SELECT STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = " + moved), std::vector<std::string>{target});
    EXPECT_EQ(Sql("SELECT STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = " + kept),
              std::vector<std::string>{before[1].substr(before[1].find('|') + 1)});
    // The list leaves the search result and switches to the target class, so the expected rows are
    // filtered by class and no longer by shop.
    EXPECT_EQ(std::to_string(list->Action().CurrentClassId), target);
    EXPECT_EQ(ShownIds(*list), SortedSql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND STOREHOUSECLASS_ID = " + target));
}

TEST_F(Storehouses, DeleteAsksAndRemovesOnlyTheCurrentStorehouse) {
    Execute("INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, PY_, SHOP_ID, STOREHOUSECLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), "
            "'待删仓', 'D1', 'DSC', " + shop + ", " + std::to_string(firstClass) + ")");
    // The generator assigned the id, so it is read back by name.
    const std::string doomed = Sql("SELECT ID_ FROM STOREHOUSE WHERE NAME_ = '待删仓'").at(0);
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    list->edQueryAny->setText(QStringLiteral("待删"));
    list->QueryStorehouses();
    ASSERT_EQ(list->Model().rowCount(), 1);
    list->Grid()->selectRow(0);
    // The count is taken after the insert, so the final check expects exactly one row fewer.
    const auto count = Sql("SELECT COUNT(*) FROM STOREHOUSE");
    dialogs.answers = {TkvAnswer::No};
    list->aiDelete->trigger();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM STOREHOUSE"), count);
    dialogs.answers = {TkvAnswer::Yes};
    list->aiDelete->trigger();
    // The questions accumulate over both triggers: two equal entries mean that each delete asked
    // once.
    EXPECT_EQ(dialogs.questions, (QStringList{QStringLiteral("确认删除当前记录吗？"), QStringLiteral("确认删除当前记录吗？")}));
    EXPECT_TRUE(Sql("SELECT ID_ FROM STOREHOUSE WHERE ID_ = " + doomed).empty());
    EXPECT_EQ(std::stoll(Sql("SELECT COUNT(*) FROM STOREHOUSE").at(0)), std::stoll(count.at(0)) - 1);
    EXPECT_EQ(list->Model().rowCount(), 0);  // the list was loaded again
}

TEST_F(Storehouses, TheGridLayoutIsKeptPerForm) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    list->Grid()->setColumnWidth(2, 217);
    list->Grid()->setColumnHidden(3, true);
    // Closing the form is what writes the layout, into a file named after the form class. The list
    // is then opened afresh, so the width and the hidden column can only come from that file.
    ASSERT_TRUE(ActionController().CloseAction(QStringLiteral("仓库信息"), false));
    EXPECT_TRUE(fs::exists(data.Path() / "Config" / "LayoutConfig" / "TfmStoreHouse.ini"));
    list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Grid()->columnWidth(2), 217);
    EXPECT_TRUE(list->Grid()->isColumnHidden(3));
}

} // namespace
} // namespace kvbaseinfotest
