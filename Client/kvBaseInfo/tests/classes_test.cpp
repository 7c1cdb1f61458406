// The class commands of the list window, proven on the storehouse classes: new classes and
// sub-classes in the tree and in SYSCLASSES, the class dialog's checks, renaming, the refused and
// the done deletes, the pop-up menu and the rights of the class screen.
#include "BaseInfoFixture.hpp"

#include "fuStoreHouse.hpp"

#include "kv/client/BaseInfoClass.hpp"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include "zembra/testing/TestPaths.hpp"

namespace kvbaseinfotest {
namespace {

// Keys that SetPermit takes for the list screen and the class screen. The last test gives the two
// different flags, so they must not be swapped.
constexpr std::int64_t kStorehouses = 0x097EF44901049F8C;
constexpr std::int64_t kStorehouseClasses = 0x240B2D6D00EEA05C;

// Fixture for the class commands. A test first hands OnClassDialog its checks and then triggers
// the command. The trigger returns only once the dialog is closed, so the database and the tree
// can be compared right after it.
class Classes : public BaseInfoClient {
protected:
    // Runs `work` on the class dialog as soon as it is shown modally; a dialog still open after it
    // is cancelled (and counted as a failure).
    void OnClassDialog(std::function<void(TfmBaseInfoType&)> work) {
        // The command blocks in the modal dialog, so the work has to come from the event loop: a
        // timer looks every 10 ms for the dialog. Call this before the trigger, once for each
        // dialog expected.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer, work] {
            // The cast gives null when no modal window is open or it is of another type; that tick
            // does nothing and the next one looks again.
            auto* dialog = qobject_cast<TfmBaseInfoType*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Stopped before the work runs, so that events handled during the work cannot start it
            // a second time. The timer is inside its own signal here, hence deleteLater instead of
            // delete.
            timer->stop();
            timer->deleteLater();
            ++dialogsShown;
            work(*dialog);
            // A dialog left open would keep the trigger from returning and hang the test, so it is
            // reported and then rejected.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the class dialog stayed open";
                dialog->reject();
            }
        });
        timer->start();
    }
    // Enters a name into the dialog as an input method does, so that the pinyin follows.
    static void TypeName(TfmBaseInfoType& dialog, const QString& name) {
        // A commit string is inserted at the cursor, so the old text has to go first or the new
        // name would be added to it.
        dialog.edFullName->clear();
        QInputMethodEvent typed;
        typed.setCommitString(name);
        QApplication::sendEvent(dialog.edFullName, &typed);
    }
    // Finds a class anywhere in the tree, sub-levels included, by the id kept as text in column 1.
    // Tests look the node up again after each command, so they do not depend on an item pointer
    // surviving a reload.
    QTreeWidgetItem* Node(TfmStoreHouse& list, std::int64_t id) {
        for (QTreeWidgetItemIterator it(list.ClassTree); *it; ++it)
            if ((*it)->text(1).toLongLong() == id) return *it;
        return nullptr;
    }
    // Counts the classes of every CLASSTYPE, as text. Equality before and after shows that no row
    // was added or removed on balance.
    std::string Classes_() { return Sql("SELECT COUNT(*) FROM SYSCLASSES").at(0); }
    // Makes the class current, which is what the edit and delete commands act on. The fatal
    // assertion leaves only this helper, not the test that called it.
    void Select(TfmStoreHouse& list, std::int64_t id) {
        auto* node = Node(list, id);
        ASSERT_NE(node, nullptr);
        list.ClassTree->setCurrentItem(node);
    }
    // Lets a test prove that its dialog really appeared; without that check, expectations inside
    // the work would be skipped unnoticed.
    int dialogsShown = 0;
};

TEST_F(Classes, NewClassesAndSubClassesAreStoredAndShownAndTheDialogChecksItsInput) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    const int tops = list->ClassTree->topLevelItemCount();
    const std::string before = Classes_();

    // refusals keep the dialog open and store nothing; then the class is saved
    OnClassDialog([&](TfmBaseInfoType& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("新建类别"));
        struct Case {
            const char* name;
            const char* py;
            const char* tip;
            QWidget* focus;
        };
        // Blank text counts as missing. The first case lacks both values yet gets the name's tip,
        // so the name is checked before the pinyin code; the second has a code and still fails on
        // its name.
        const Case cases[] = {
            {"", "", "请输入类别全称!", d.edFullName},
            {"   ", "ABC", "请输入类别全称!", d.edFullName},
            {"原料仓", "  ", "请输入拼音码!", d.edPYCode},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The name goes in before the code, so anything the name change writes into the pinyin
            // field is replaced by the case's own value.
            d.edFullName->setText(QString::fromUtf8(c.name));
            d.edPYCode->setText(QString::fromUtf8(c.py));
            d.accept();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.tip));
            EXPECT_EQ(d.focusWidget(), c.focus);  // the window may not be active yet under load
        }
        EXPECT_EQ(Classes_(), before);
        TypeName(d, QStringLiteral("原料仓"));
        // The code is made of the pinyin initials: yuan, liao, cang gives YLC.
        EXPECT_EQ(d.edPYCode->text(), QStringLiteral("YLC"));
        d.edCode->setText(QStringLiteral("Y01"));
        d.edRemark->setPlainText(QStringLiteral("进货先放这里"));
        Screenshot(&d, "kvBaseInfo-class-dialog");
        d.accept();
    });
    // The work above runs inside this call, so the locals it captures by reference are still
    // alive.
    list->actAddType->trigger();
    ASSERT_EQ(dialogsShown, 1);
    const auto top = Sql("SELECT ID_, PARENTID, CLASSTYPE, PY_, CODE_, REMARK FROM SYSCLASSES WHERE NAME_ = '原料仓'");
    ASSERT_EQ(top.size(), 1u);
    // Sql joins the columns of a row with '|', so the id is the text before the first bar: a row
    // "57|-1|STOREHOUSECLASS|..." gives 57, and the remainder is compared as one string below.
    // PARENTID -1 marks a top class.
    const std::int64_t topId = std::stoll(top[0].substr(0, top[0].find('|')));
    EXPECT_EQ(top[0].substr(top[0].find('|') + 1), "-1|STOREHOUSECLASS|YLC|Y01|进货先放这里");
    EXPECT_EQ(list->ClassTree->topLevelItemCount(), tops + 1);
    ASSERT_NE(Node(*list, topId), nullptr);
    EXPECT_EQ(list->ClassTree->currentItem(), Node(*list, topId));  // focused, its (empty) list loaded
    EXPECT_EQ(list->Action().CurrentClassId, topId);
    EXPECT_EQ(list->Action().NewRecordClassId, topId);
    EXPECT_EQ(list->Model().rowCount(), 0);

    // a sub-class of the focused class, from the tree's pop-up menu
    OnClassDialog([&](TfmBaseInfoType& d) {
        TypeName(d, QStringLiteral("冷藏区"));
        d.accept();
    });
    const auto menu = list->pmTree->actions();
    // Fatal, because the sub-class command is taken by its position, index 1, in the next lines.
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[1]->text(), QStringLiteral("新建子类别"));
    menu[1]->trigger();
    const auto child = Sql("SELECT ID_, PARENTID FROM SYSCLASSES WHERE NAME_ = '冷藏区' AND CLASSTYPE = 'STOREHOUSECLASS'");
    ASSERT_EQ(child.size(), 1u);
    const std::int64_t childId = std::stoll(child[0].substr(0, child[0].find('|')));
    // Nothing was selected in between: the parent is the class that the first save left focused.
    EXPECT_EQ(child[0].substr(child[0].find('|') + 1), std::to_string(topId));
    ASSERT_NE(Node(*list, childId), nullptr);
    EXPECT_EQ(Node(*list, childId)->parent(), Node(*list, topId));
    EXPECT_EQ(list->ClassTree->currentItem(), Node(*list, childId));

    // the cached classes know the new ones: the storehouse editor offers them
    auto* cached = Framework().GetLookupInterface().GetTableByLogicalName(QStringLiteral("STOREHOUSECLASS"));
    ASSERT_NE(cached, nullptr);
    // The new id may sit in any row of the cached table, so all rows are searched.
    bool known = false;
    for (std::size_t r = 0; r < cached->Data().recordCount(); ++r)
        known = known || cached->Data().visibleRow(r).values[cached->Data().requireField("ID_")].asInt64() == childId;
    EXPECT_TRUE(known);

    // cancel stores nothing
    const std::string now = Classes_();
    OnClassDialog([&](TfmBaseInfoType& d) {
        TypeName(d, QStringLiteral("不要的"));
        d.reject();
    });
    list->actAddType->trigger();
    EXPECT_EQ(Classes_(), now);
}

TEST_F(Classes, EditRenamesTheClassAndTheDialogShowsItsValues) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    // The lowest id is taken for a top class; the check after the save expects it to have no
    // parent.
    const std::int64_t id = std::stoll(Sql("SELECT MIN(ID_) FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS'").at(0));
    const auto old = Sql("SELECT NAME_, PY_ FROM SYSCLASSES WHERE ID_ = " + std::to_string(id)).at(0);
    Select(*list, id);
    OnClassDialog([&](TfmBaseInfoType& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("编辑类别"));
        // Both sides have the form name|pinyin, so one comparison shows that the dialog was filled
        // from the stored row.
        EXPECT_EQ((d.edFullName->text() + "|" + d.edPYCode->text()).toStdString(), old);
        TypeName(d, QStringLiteral("门市仓库"));
        d.accept();
    });
    list->actEditType->trigger();
    ASSERT_EQ(dialogsShown, 1);
    // The pinyin follows the new name: men, shi, cang, ku gives MSCK. COALESCE lets a parent
    // stored as NULL count as -1, and the unchanged CLASSTYPE shows that renaming leaves the kind
    // of class alone.
    EXPECT_EQ(Sql("SELECT NAME_, PY_, CLASSTYPE, COALESCE(PARENTID, -1) FROM SYSCLASSES WHERE ID_ = " + std::to_string(id)).at(0),
              "门市仓库|MSCK|STOREHOUSECLASS|-1");
    ASSERT_NE(Node(*list, id), nullptr);
    EXPECT_EQ(Node(*list, id)->text(0), QStringLiteral("门市仓库"));
    EXPECT_EQ(list->ClassTree->currentItem(), Node(*list, id));
    EXPECT_EQ(list->Action().CurrentClassId, id);
}

TEST_F(Classes, DeleteRefusesAClassWithStorehousesOrSubClassesAndDeletesAnEmptyOne) {
    // a class holding a storehouse, and a class holding a sub-class
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (910001, '有仓库', 'YCK', -1, 'STOREHOUSECLASS')");
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (910002, '有下级', 'YXJ', -1, 'STOREHOUSECLASS')");
    Execute("INSERT INTO SYSCLASSES (ID_, NAME_, PY_, PARENTID, CLASSTYPE) VALUES (910003, '下级', 'XJ', 910002, 'STOREHOUSECLASS')");
    // The rows go in before the window opens, so the tree it loads already has the three classes.
    Execute("INSERT INTO STOREHOUSE (ID_, NAME_, CODE_, PY_, SHOP_ID, STOREHOUSECLASS_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), "
            "'分类仓', '77', 'FLC', " + std::to_string(ClientConfig().ShopId) + ", 910001)");
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    const std::string before = Classes_();

    struct Case {
        const char* name;
        std::int64_t id;
        const char* tip;
        bool asked;
    };
    // The two refusals come at different moments: a class with storehouses is refused without a
    // question, while one with sub-classes is refused only after the deletion was confirmed.
    const Case refusals[] = {
        {"holds a storehouse", 910001, "此类别下有基本信息，不能删除此类别！", false},
        {"holds a sub-class", 910002, "该类别下面有子类别，请先删除子类别!", true},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that tip and question count belong to this delete alone. The
        // answer is Yes, so a class that stays was kept by the refusal and not by a No.
        dialogs.tips.clear();
        dialogs.questions.clear();
        dialogs.answers = {TkvAnswer::Yes};
        Select(*list, c.id);
        list->actDeleteType->trigger();
        EXPECT_EQ(dialogs.LastTip(), QString::fromUtf8(c.tip));
        EXPECT_EQ(dialogs.questions.size(), c.asked ? 1 : 0);
        EXPECT_EQ(Classes_(), before);
        EXPECT_NE(Node(*list, c.id), nullptr);
    }

    // an empty class: "no" keeps it, "yes" deletes it and focuses its parent
    Select(*list, 910003);
    dialogs.tips.clear();
    dialogs.questions.clear();
    dialogs.answers = {TkvAnswer::No};
    list->actDeleteType->trigger();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("确认删除当前类别吗？")});
    EXPECT_EQ(Classes_(), before);
    // Class 910003 is still current after the No, so the command is repeated without selecting it
    // again.
    dialogs.answers = {TkvAnswer::Yes};
    list->actDeleteType->trigger();
    EXPECT_TRUE(dialogs.tips.isEmpty()) << dialogs.LastTip().toStdString();
    EXPECT_TRUE(Sql("SELECT ID_ FROM SYSCLASSES WHERE ID_ = 910003").empty());
    // Exactly one row is gone, so the parent 910002 was not deleted along with its sub-class.
    EXPECT_EQ(std::stoll(Classes_()), std::stoll(before) - 1);
    EXPECT_EQ(Node(*list, 910003), nullptr);
    EXPECT_EQ(list->ClassTree->currentItem(), Node(*list, 910002));
    EXPECT_EQ(list->Action().CurrentClassId, 910002);
}

TEST_F(Classes, ThePopUpMenuOffersTheClassCommands) {
    auto* list = Open<TfmStoreHouse>("仓库信息");
    ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
    ASSERT_GT(list->ClassTree->topLevelItemCount(), 0);
    auto* node = list->ClassTree->topLevelItem(list->ClassTree->topLevelItemCount() - 1);
    // The signal carries viewport coordinates, which is also what visualItemRect returns, so no
    // mapping is needed.
    const QPoint at = list->ClassTree->visualItemRect(node).center();
    emit list->ClassTree->customContextMenuRequested(at);  // what a right click asks for
    ASSERT_TRUE(WaitFor([&] { return list->pmTree->isVisible(); }));
    EXPECT_EQ(list->ClassTree->currentItem(), node);  // the node under the mouse is the current class
    QStringList captions;
    for (auto* a : list->pmTree->actions()) {
        captions << a->text();
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
    // The order counts too: the sub-class test triggers the second entry by its index.
    EXPECT_EQ(captions, (QStringList{"新建类别", "新建子类别", "编辑类别", "删除类别"}));
    // the window with the menu where it opened
    QPixmap shot = list->grab();
    {
        // The menu is a window of its own and missing from the grab of the list, so it is painted
        // in at its global position mapped to the list. The inner block ends the painter before
        // the picture is saved.
        QPainter painter(&shot);
        painter.drawPixmap(list->mapFromGlobal(list->pmTree->pos()), list->pmTree->grab());
    }
    // Saving a pixmap does not create directories, so the folder is made first.
    QDir().mkpath(zembra::testing::TestPath("Screenshots"));
    shot.save(QString(zembra::testing::TestPath("Screenshots")) + "/kvBaseInfo-class-tree-menu.png");
    list->pmTree->hide();
}

// Writing classes takes the rights of "仓库类别", which the server demands as well.
TEST_F(Classes, TheClassCommandsFollowTheRightsOfTheClassScreen) {
    // 15 is 1 + 2 + 4 + 8, all four flags on the list screen, so a disabled command below can only
    // come from the class screen's rights.
    SetPermit(10101, kStorehouses, 15);
    struct Case {
        const char* name;
        std::int64_t flags;  // of the class screen; -1: no row
        bool add, edit, remove;
    };
    // Flag 1 opens, 2 adds, 4 modifies and 8 deletes. The last case, 1 + 4 + 8 = 13, leaves out 2,
    // which shows that editing and deleting do not depend on the right to add.
    const Case cases[] = {
        {"no class right", -1, false, false, false},
        {"open only", 1, false, false, false},
        {"new", 1 | 2, true, false, false},
        {"modify and delete", 1 | 4 | 8, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are changed before the login, so each case's session starts with its own
        // rights.
        SetPermit(10101, kStorehouseClasses, c.flags);
        LoginAs("10101", "123456");
        auto* list = Open<TfmStoreHouse>("仓库信息");
        ASSERT_NE(list, nullptr) << dialogs.LastTip().toStdString();
        // Called directly so that the enabled states are current without waiting for the idle
        // update.
        list->UpdateActions();
        EXPECT_EQ(list->actAddType->isEnabled(), c.add);
        // There is no flag of its own for sub-classes; the command follows the same right as a new
        // top class.
        EXPECT_EQ(list->actAddChildType->isEnabled(), c.add);
        EXPECT_EQ(list->actEditType->isEnabled(), c.edit);
        EXPECT_EQ(list->actDeleteType->isEnabled(), c.remove);
    }
}

} // namespace
} // namespace kvbaseinfotest
