// "商品类别", "往来单位类别", "仓库类别" and "部门信息": the tree edited in place against the demo
// account set, every case checked by plain SQL.
#include "BaseInfoFixture.hpp"

#include "fuBaseInfoClass.hpp"

#include <QPlainTextEdit>

namespace kvbaseinfotest {
namespace {

// Drives a tree form through its named controls, as a user would, and reads the outcome back with
// SQL, so a form that only looks right on screen does not pass.
class ClassTrees : public BaseInfoClient {
protected:
    // Returns null when the screen does not open, so callers check it first. UpdateActions runs
    // here because the commands' enabled states are read right after opening.
    TfmBaseInfoClass* OpenTree(const char* caption) {
        auto* form = Open<TfmBaseInfoClass>(caption);
        if (form) form->UpdateActions();
        return form;
    }
    // An ASSERT leaves only this helper, not the test that called it; a wrong control name is
    // reported and the test then goes on.
    static void Type(TfmBaseInfoClass& form, const char* control, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(form.Control(QString::fromLatin1(control)));
        ASSERT_NE(edit, nullptr) << control;
        edit->setText(text);
    }
    // An empty parent means top level, which is stored as PARENTID -1.
    static void ChooseParent(TfmBaseInfoClass& form, const char* control, std::optional<std::int64_t> parent) {
        auto* lookup = qobject_cast<TdgBaseInfoEdit*>(form.Control(QString::fromLatin1(control)));
        ASSERT_NE(lookup, nullptr) << control;
        lookup->SetValue(parent);
    }
    std::string Row(const std::string& table, std::int64_t id, const std::string& fields) {
        const auto rows = Sql("SELECT " + fields + " FROM " + table + " WHERE ID_ = " + std::to_string(id));
        return rows.empty() ? std::string("<none>") : rows.front();
    }
};

// The three kinds share the table SYSCLASSES and are told apart by classType, so each count and
// search below has to filter by it.
struct TreeCase {
    const char* caption;
    const char* classType;
    const char* parentControl;
};

TEST_F(ClassTrees, AClassIsMadeAsSiblingAndChildRenamedMovedAndDeleted) {
    for (const TreeCase c : {TreeCase{"商品类别", "GOODSCLASS", "lbParentType"}, TreeCase{"往来单位类别", "PARTNERCLASS", "lbParentType"},
                             TreeCase{"仓库类别", "STOREHOUSECLASS", "lbParentType"}}) {
        SCOPED_TRACE(c.caption);
        const std::string where = "CLASSTYPE = '" + std::string(c.classType) + "'";
        auto* form = OpenTree(c.caption);
        ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
        // the tree holds every class of the kind
        int nodes = 0;
        // The iterator walks all levels, not just the top one, so a class that was read but hung
        // nowhere makes the count too small.
        for (QTreeWidgetItemIterator it(form->ClassTree); *it; ++it) ++nodes;
        EXPECT_EQ(std::to_string(nodes), Sql("SELECT COUNT(*) FROM SYSCLASSES WHERE " + where).at(0));
        Shots(form, QStringLiteral("kvBaseInfo-tree-%1").arg(QString::fromLatin1(c.classType).toLower()));

        // a new sibling of a top-level class is top-level: PARENTID -1
        ASSERT_TRUE(form->Locate(form->ClassTree->topLevelItem(0)->data(0, Qt::UserRole).toLongLong()));
        ASSERT_TRUE(form->NewSibling());
        // The new class has its id before it is saved; it is kept here to find the row afterwards.
        const std::int64_t top = form->CurrentId();
        Type(*form, "edFullName", QStringLiteral("测试大类"));
        // Typing the name fills the pinyin code with one initial for each character: 测试大类 gives
        // CSDL.
        EXPECT_EQ(qobject_cast<QLineEdit*>(form->Control(QStringLiteral("edPYCode")))->text(), QStringLiteral("CSDL"));
        form->UpdateActions();
        EXPECT_TRUE(form->aiSave->isEnabled());
        EXPECT_FALSE(form->ClassTree->isEnabled());  // held while the change is pending
        EXPECT_FALSE(form->aiNew->isEnabled());
        ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Row("SYSCLASSES", top, "NAME_, PY_, PARENTID, CLASSTYPE"), "测试大类|CSDL|-1|" + std::string(c.classType));

        // a child of it, then renamed
        ASSERT_TRUE(form->NewChild());
        // There is no Locate before NewChild: the class just saved is still the current one, so
        // the child goes below it, as the stored PARENTID shows.
        const std::int64_t child = form->CurrentId();
        Type(*form, "edFullName", QStringLiteral("测试小类"));
        ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Row("SYSCLASSES", child, "NAME_, PARENTID"), "测试小类|" + std::to_string(top));
        // The child is still current after its save, so typing again changes the same row. The
        // pinyin code follows the new name and becomes GMXL.
        Type(*form, "edFullName", QStringLiteral("改名小类"));
        Type(*form, "edCode", QStringLiteral("X1"));
        ASSERT_TRUE(form->SaveExecute());
        EXPECT_EQ(Row("SYSCLASSES", child, "NAME_, CODE_, PY_"), "改名小类|X1|GMXL");

        // the parent cannot go below its own child, nor be itself
        for (const std::int64_t refused : {child, top}) {
            // Each round starts from the top class again. Choosing its child would close a circle,
            // top below child below top, and choosing itself is the shortest such circle; both get
            // the same refusal.
            ASSERT_TRUE(form->Locate(top));
            dialogs.tips.clear();
            ChooseParent(*form, c.parentControl, refused);
            EXPECT_FALSE(form->SaveExecute());
            EXPECT_EQ(dialogs.LastTip(), QStringLiteral("上级类别设置错误！请重新选择上级类别"));
            EXPECT_EQ(Row("SYSCLASSES", top, "PARENTID"), "-1");
            // The refused choice stays pending until it is cancelled, and the next round has to
            // begin with no change open.
            form->CancelExecute();
        }

        // moved below another top-level class, then back to the top through the parent edit
        const std::int64_t other = std::stoll(
            Sql("SELECT MIN(ID_) FROM SYSCLASSES WHERE " + where + " AND (PARENTID IS NULL OR PARENTID < 0) AND ID_ <> " + std::to_string(top)).at(0));
        // The target is the top-level class with the smallest id apart from the one made here,
        // where a null or a negative PARENTID counts as top level. The demo data must hold at
        // least one, or there is no number to convert.
        ASSERT_TRUE(form->Locate(child));
        ChooseParent(*form, c.parentControl, other);
        ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Row("SYSCLASSES", child, "PARENTID"), std::to_string(other));
        ASSERT_TRUE(form->Locate(child));
        // MoveTo acts on the class located just before; the save after it is what the stored
        // PARENTID is checked against.
        ASSERT_TRUE(form->MoveTo(top)) << dialogs.LastTip().toStdString();  // dragged onto the new class
        ASSERT_TRUE(form->SaveExecute());
        EXPECT_EQ(Row("SYSCLASSES", child, "PARENTID"), std::to_string(top));

        // a class with children stays; its only child goes and the focus moves to the parent
        ASSERT_TRUE(form->Locate(top));
        dialogs.tips.clear();
        EXPECT_FALSE(form->DeleteExecute());
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该类别下面有子类别，请先删除子类别!"));
        EXPECT_NE(Row("SYSCLASSES", top, "ID_"), "<none>");
        ASSERT_TRUE(form->Locate(child));
        // One answer is laid ready for the question before a delete. The refused delete above had
        // none, as a class with children is turned down with a tip.
        dialogs.answers = {TkvAnswer::Yes};
        ASSERT_TRUE(form->DeleteExecute()) << dialogs.LastTip().toStdString();
        EXPECT_EQ(Row("SYSCLASSES", child, "ID_"), "<none>");
        // The next delete depends on this: it has no Locate of its own and removes whatever class
        // is current.
        EXPECT_EQ(form->CurrentId(), top);
        dialogs.answers = {TkvAnswer::Yes};
        ASSERT_TRUE(form->DeleteExecute());
        EXPECT_EQ(Row("SYSCLASSES", top, "ID_"), "<none>");
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

TEST_F(ClassTrees, ADepartmentBelongsToTheSessionsShopAndTheRefusalsUseItsWords) {
    auto* form = OpenTree("部门信息");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    QStringList bar;
    for (auto* a : form->ToolBar()->actions()) bar << (a->isSeparator() ? QStringLiteral("|") : a->text());
    // The exact bar, so a command added, moved or renamed fails here, and so does a second
    // separator.
    EXPECT_EQ(bar, (QStringList{"新建同级", "新建下级", "修改", "删除", "刷新", "保存", "撤销", "|", "退出"}));
    ASSERT_TRUE(form->NewSibling());
    const std::int64_t id = form->CurrentId();
    Type(*form, "edFullName", QStringLiteral("售后服务部"));
    Type(*form, "edPrincipal", QStringLiteral("王经理"));
    Type(*form, "edPhone1", QStringLiteral("010-1234"));
    Screenshot(form, "kvBaseInfo-departments-new");
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    // The shop is not typed anywhere; it has to come from the session's settings. Departments also
    // live in a table of their own, not in SYSCLASSES.
    EXPECT_EQ(Row("DEPARTMENT", id, "NAME_, PY_, LINKMAN, PHONE, SHOP_ID"),
              "售后服务部|SHFWB|王经理|010-1234|" + std::to_string(ClientConfig().ShopId));
    // a blank name and a blank pinyin code are refused with the department's words
    ASSERT_TRUE(form->NewChild());
    const std::int64_t child = form->CurrentId();
    dialogs.tips.clear();
    // Name and pinyin code are both blank at this point, so the tip shows that the name is checked
    // first.
    EXPECT_FALSE(form->SaveExecute());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入部门全称!"));
    Type(*form, "edFullName", QStringLiteral("维修组"));
    // Has to come after the name, because typing the name fills the code again and the second
    // refusal would not be reached.
    Type(*form, "edPYCode", QString());
    EXPECT_FALSE(form->SaveExecute());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入拼音码!"));
    // Neither refusal may leave a row behind. The new department stays pending through both, so
    // filling in the code is enough for the save below.
    EXPECT_EQ(Row("DEPARTMENT", child, "ID_"), "<none>");
    Type(*form, "edPYCode", QStringLiteral("WXZ"));
    ASSERT_TRUE(form->SaveExecute());
    EXPECT_EQ(Row("DEPARTMENT", child, "PARENTID, SHOP_ID"), std::to_string(id) + "|" + std::to_string(ClientConfig().ShopId));
    ASSERT_TRUE(form->Locate(id));
    EXPECT_FALSE(form->DeleteExecute());
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("该部门下面有子部门，请先删除子部门!"));
}

TEST_F(ClassTrees, TheExitQuestionSavesDiscardsOrStays) {
    struct Case {
        const char* name;
        TkvAnswer answer;
        bool closes;
        bool stored;
    };
    // Cancel is the only answer that keeps the screen open, and Yes the only one that leaves a
    // row.
    for (const Case c : {Case{"cancel stays", TkvAnswer::Cancel, false, false}, Case{"no discards", TkvAnswer::No, true, false},
                         Case{"yes saves", TkvAnswer::Yes, true, true}}) {
        SCOPED_TRACE(c.name);
        auto* form = OpenTree("仓库类别");
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->NewSibling());
        Type(*form, "edFullName", QStringLiteral("临时仓类"));
        dialogs.questions.clear();
        dialogs.answers = {c.answer};
        form->actExit->trigger();
        // Compares the whole list, so the question has to be asked exactly once.
        EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("类别信息已经修改，是否保存？")});
        // OpenAction gives null once the screen is closed, so it serves here to tell whether the
        // exit went through.
        EXPECT_EQ(ActionController().OpenAction(QStringLiteral("仓库类别")) == nullptr, c.closes);
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM SYSCLASSES WHERE NAME_ = '临时仓类'").at(0), c.stored ? "1" : "0");
        // Only here may form still be used; after the other answers the screen is closed and the
        // pointer must not be touched.
        if (!c.closes) {
            EXPECT_TRUE(form->Pending());  // the change is still there
            // The change is dropped before closing, so that the close has nothing pending to ask
            // about.
            form->CancelExecute();
            ActionController().CloseAction(QStringLiteral("仓库类别"));
        }
        // Removes what a round may have stored, so that no count in a later round can include it.
        Execute("DELETE FROM SYSCLASSES WHERE NAME_ = '临时仓类'");
    }
}

TEST_F(ClassTrees, ACycleOrAMissingParentInTheDataNeverHangsTheTree) {
    // two classes that name each other as parent, and one under a class that is gone
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (900001, '环甲', 'HJ', 900002, 'GOODSCLASS')");
    // The rows go in before the screen opens, so the tree is built from them. Neither class of the
    // circle can be reached from a top-level one, and following parents upward goes 900002,
    // 900001, 900002 without end unless the form stops it.
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (900002, '环乙', 'HY', 900001, 'GOODSCLASS')");
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (900003, '孤儿', 'GE', 123456789, 'GOODSCLASS')");
    auto* form = OpenTree("商品类别");
    ASSERT_NE(form, nullptr);
    int nodes = 0;
    // An equal count means that circle and orphan are shown too, and that no class is shown twice
    // in place of another.
    for (QTreeWidgetItemIterator it(form->ClassTree); *it; ++it) ++nodes;
    EXPECT_EQ(std::to_string(nodes), Sql("SELECT COUNT(*) FROM SYSCLASSES WHERE CLASSTYPE = 'GOODSCLASS'").at(0));
    // Going up from 900001 comes back to 900001 without meeting 900003, so the check must end and
    // allow the pair. The two classes of the circle are refused because each already lies below
    // the other, and a parent that does not exist has no ancestors to object to.
    EXPECT_TRUE(form->IsValidParent(900001, 900003));
    EXPECT_FALSE(form->IsValidParent(900001, 900002));
    EXPECT_TRUE(form->IsValidParent(123456789, 900003));
    // fixing the orphan is an ordinary save
    ASSERT_TRUE(form->Locate(900003));
    ChooseParent(*form, "lbParentType", std::nullopt);
    ASSERT_TRUE(form->SaveExecute()) << dialogs.LastTip().toStdString();
    EXPECT_EQ(Row("SYSCLASSES", 900003, "PARENTID"), "-1");
}

TEST_F(ClassTrees, TheCommandsFollowTheRightsAndThePendingChange) {
    constexpr std::int64_t kDepartments = 0x4E98E80D01049F8C;
    SetPermit(10101, kDepartments, 1);  // open only
    LoginAs("10101", "123456");
    // A failed ASSERT inside LoginAs returns only from LoginAs; without this line the test would
    // go on as the wrong user.
    if (HasFatalFailure()) return;
    auto* form = OpenTree("部门信息");
    ASSERT_NE(form, nullptr) << dialogs.LastTip().toStdString();
    EXPECT_FALSE(form->aiNew->isEnabled());
    // Making a child is a command of its own beside aiNew, so it needs its own check that the open
    // right does not enable it.
    EXPECT_FALSE(form->actNewChild->isEnabled());
    EXPECT_FALSE(form->aiDelete->isEnabled());
    EXPECT_TRUE(form->aiRefresh->isEnabled());
    // Save is off here with nothing edited, while refresh stays on because it changes no data.
    EXPECT_FALSE(form->aiSave->isEnabled());
    Screenshot(form, "kvBaseInfo-departments-open-right-only");
}

} // namespace
} // namespace kvbaseinfotest
