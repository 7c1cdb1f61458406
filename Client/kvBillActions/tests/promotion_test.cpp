// Promotions as the clerk sets them up: the page wizard on its own (steps, all pages, the page rules),
// the day lists and the status text, then "促销设置" against the demo server: a retail promotion for
// members made step by step and changed with all pages shown, a second promotion on its goods
// refused with the server's text, a wholesale promotion for one partner that a sale bill takes on
// its day only, and a deletion, each read back by plain SQL.
#include "BillFixture.hpp"

#include "DatasetTree.hpp"
#include "Promotion.hpp"
#include "fuPromotionWizard.hpp"

#include "kv/client/GoodsSelector.hpp"
#include "kv/client/Progress.hpp"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <zip.h>

namespace {

using namespace kvbilltest;
using kv::baseforms::TfmWizard;
using kv::baseforms::TkvWizard;
using kv::baseforms::TkvWizardCheck;
using kvsystemtest::ModalSteps;
using kvsystemtest::ScreenshotOnScreens;

// Tests the promotion wizard from its generic base up to the rows it saves. The first tests work
// without the fixture: they drive a small TkvWizard subclass that counts its calls, and hand fixed
// values to the day-list and status functions. The screen tests share a fixture that logs the
// clerk in and opens the list. Each wizard run there is scripted as a row of dialog steps, queued
// before the list's action is triggered because the trigger does not return while the wizard is
// up. Steps after the goods selector wait on a flag set when the selecting click returns; only
// then are the wizard, the list and the tables compared.
constexpr std::int64_t kPromotionScreen = 0x353F14E300F49378;

// --- the page wizard on its own -------------------------------------------------------------------

class ThreePages : public TkvWizard {
public:
    // Mode 0 starts the wizard step by step and mode 1 with all pages shown. The page count lets
    // one class serve both the single-page and the three-page cases.
    ThreePages(int pages, int mode)
        : TkvWizard(std::make_unique<TfmWizard>(QStringLiteral("测试"), Pages(pages)), mode) {}
    // Static because it runs while the base class is being constructed, before this object exists.
    // The count is meant to be 1 to 3: resize cuts the list from the end, and a larger count would
    // append pages without a name or title.
    static std::vector<kv::baseforms::TkvWizardPage> Pages(int count) {
        std::vector<kv::baseforms::TkvWizardPage> pages = {{"tsOne", "第一页"}, {"tsTwo", "第二页"}, {"tsThree", "第三页"}};
        pages.resize(static_cast<std::size_t>(count));
        return pages;
    }
    // The attempt is counted before the answer is given, so a refused finish counts too. The last
    // check of ExecuteIsTrueOnlyWhenFinished relies on that: finishes is 1 although Execute
    // returns false.
    bool DoFinish() override {
        ++finishes;
        return finishAllowed;
    }
    // Counted apart from the finishes because not every way out comes through here: the cases
    // below expect one call for 取消 in step mode, and none for 取消 with all pages shown or for the
    // close box.
    void DoCancel() override { ++cancels; }
    int finishes = 0, cancels = 0;
    bool finishAllowed = true;
};

// One wizard is carried through the whole test, so each block starts from the page, the mode and
// the value of `filled` that the block before it left. Moving a block changes what the later ones
// see.
TEST(PageWizard, StepsAndAllPagesFollowTheModeAndThePageRules) {
    kvsystemtest::Dialogs dialogs(TkvAnswer::Yes);
    {
        // one page: "完成" at once, nothing to step to
        ThreePages one(1, 0);
        EXPECT_EQ(one.Form().btnFinishCancel->text(), QStringLiteral("完成"));
        EXPECT_FALSE(one.Form().btnNext->isEnabled());
        EXPECT_FALSE(one.Form().btnPrev->isEnabled());
        // With the buttons disabled, the methods are called directly. Both directions are refused,
        // forwards by an exception and backwards by a message that RefusalOf returns.
        EXPECT_THROW(one.NextPage(), std::runtime_error);
        EXPECT_EQ(RefusalOf([&] { one.PrevPage(); }), QStringLiteral("没有可见的页面！"));
    }
    ThreePages w(3, 0);
    bool filled = false;
    // Two rules with different timing. The first reads `filled` by reference, so the test can make
    // it hold later. The second never holds, but with onLeave false it does not stop the clerk
    // from stepping back from the last page, and is met only when the pages are validated.
    w.Checks = {{.page = 0, .message = "请填写第一页!", .holds = [&] { return filled; }},
                {.page = 2, .message = "只在完成时检查!", .holds = [] { return false; }, .onLeave = false}};
    auto& f = w.Form();
    EXPECT_TRUE(f.cbxSwitch->isChecked());
    // Asked with isVisibleTo because the form is never shown in this test: isVisible would be
    // false for every child and would prove nothing.
    EXPECT_FALSE(f.pcWizard->tabBar()->isVisibleTo(&f));
    EXPECT_EQ(f.btnNext->text(), QStringLiteral("下一步(&N)"));
    EXPECT_EQ(f.btnFinishCancel->text(), QStringLiteral("取消"));

    // the first page's rule keeps the clerk there, in either direction of travel
    f.btnNext->click();
    EXPECT_EQ(w.ActivePage(), 0);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请填写第一页!"));
    // The earlier click was stopped on page 0. With the rule satisfied, the two clicks go from 0
    // to 1 and from 1 to 2.
    filled = true;
    f.btnNext->click();
    f.btnNext->click();
    EXPECT_EQ(w.ActivePage(), 2);
    EXPECT_EQ(f.lbPageTitle->text(), QStringLiteral("第三页"));
    EXPECT_FALSE(f.btnNext->isEnabled());
    // The same button has two meanings in step mode: it read 取消 on the first page and reads 完成 on
    // the last, so what a click does depends on the page.
    EXPECT_EQ(f.btnFinishCancel->text(), QStringLiteral("完成"));
    f.btnPrev->click();
    EXPECT_EQ(w.ActivePage(), 1);

    // all pages: the tabs show, one "确定", the page stays where it was
    f.cbxSwitch->click();
    EXPECT_EQ(w.Mode(), 1);
    EXPECT_EQ(w.ActivePage(), 1);
    EXPECT_TRUE(f.pcWizard->tabBar()->isVisibleTo(&f));
    EXPECT_FALSE(f.btnPrev->isVisibleTo(&f));
    EXPECT_FALSE(f.lbPageTitle->isVisibleTo(&f));
    // The roles of the buttons shift with the mode. Here btnNext is the one that finishes and
    // btnFinishCancel only cancels, which is why the all-pages cases of the next test finish
    // through btnNext.
    EXPECT_EQ(f.btnNext->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(f.btnFinishCancel->text(), QStringLiteral("取消"));
    // A hidden page keeps its index. Page 1 stays active as page 1 although the page before it is
    // gone, so code may go on using fixed page numbers.
    f.SetPageShown(0, false);
    EXPECT_FALSE(f.pcWizard->isTabVisible(0));
    EXPECT_EQ(w.ActivePage(), 1);
    f.SetPageShown(0, true);
    f.cbxSwitch->click();
    EXPECT_EQ(w.ActivePage(), 1);

    // finishing checks every page and shows the first broken rule's page
    EXPECT_FALSE(w.ValidatePages(100));
    EXPECT_EQ(w.ActivePage(), 2);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("只在完成时检查!"));
    EXPECT_TRUE(w.ValidatePages(0));
}

TEST(PageWizard, ExecuteIsTrueOnlyWhenFinished) {
    kvsystemtest::Dialogs dialogs(TkvAnswer::Yes);
    // Each case is one way out of the dialog. `act` runs while Execute is waiting, and afterwards
    // the return value and both counters are compared, which tells a finish, a cancel and a plain
    // close apart.
    struct Case {
        const char* name;
        int mode;
        std::function<void(ThreePages&)> act;
        bool result;
        int finishes, cancels;
    };
    const std::vector<Case> cases = {
        {"step mode, 完成 on the last page", 0, [](ThreePages& w) {
             // Two steps lead from page 0 to page 2, where the button finishes. The next case
             // clicks the same button on page 0 and cancels.
             w.NextPage();
             w.NextPage();
             w.Form().btnFinishCancel->click();
         }, true, 1, 0},
        {"step mode, 取消 on the first", 0, [](ThreePages& w) { w.Form().btnFinishCancel->click(); }, false, 0, 1},
        {"all pages, 确定", 1, [](ThreePages& w) { w.Form().btnNext->click(); }, true, 1, 0},
        {"all pages, 取消 without DoCancel", 1, [](ThreePages& w) { w.Form().btnFinishCancel->click(); }, false, 0, 0},
        {"the window's close box", 1, [](ThreePages& w) { w.Form().close(); }, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own wizard, since page and counters would otherwise carry over. The
        // step is queued before Execute because Execute returns only after the step has closed the
        // dialog.
        ThreePages w(3, c.mode);
        ModalSteps steps({[&](QWidget*) { c.act(w); }});
        EXPECT_EQ(w.Execute(), c.result);
        EXPECT_EQ(w.finishes, c.finishes);
        EXPECT_EQ(w.cancels, c.cancels);
    }
    // a refused finish keeps the dialog open on its page
    ThreePages w(3, 1);
    w.finishAllowed = false;
    bool open = false;
    // Visibility is read inside the step, straight after the refused finish, because the dialog is
    // closed in any case once Execute has returned. The reject is needed to end the modal loop;
    // the finish did not end it.
    ModalSteps steps({[&](QWidget* d) {
        w.Form().btnNext->click();
        open = d->isVisible();
        w.Form().reject();
    }});
    EXPECT_FALSE(w.Execute());
    EXPECT_TRUE(open);
    EXPECT_EQ(w.finishes, 1);
}

// Each case is checked both ways, ticks to text and text back to ticks. `first` is the number
// written for the first box: with 0 the boxes at index 0 and 3 give "@0@3@". No tick at all gives
// an empty text, not a lone "@".
TEST(PromotionDays, ListsAreWrittenAndReadAsTheHeaderKeepsThem) {
    struct Case {
        std::vector<bool> ticked;
        int first;
        QString text;
    };
    const std::vector<Case> cases = {
        {{true, false, false, true, false, false, false}, 0, QStringLiteral("@0@3@")},
        {{false, false, false, false, false, false, false}, 0, QString()},
        {{false, false, false, false, false, false, true}, 0, QStringLiteral("@6@")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::billactions::DaysText(c.ticked, c.first), c.text);
        EXPECT_EQ(kv::billactions::DaysTicked(c.text, 7, c.first), c.ticked);
    }
    std::vector<bool> month(31, false);
    // Days of the month count from 1, so index 0 is written as 1 and index 14 as 15.
    month[0] = month[14] = true;
    EXPECT_EQ(kv::billactions::DaysText(month, 1), QStringLiteral("@1@15@"));
    // Blanks around the stored text must not cost the first or the last day.
    EXPECT_EQ(kv::billactions::DaysTicked(QStringLiteral(" @1@15@ "), 31, 1), month);
    // numbers outside the list and stray text tick nothing
    std::vector<bool> only15(31, false);
    only15[14] = true;
    // With 31 boxes counted from 1 the numbers 1 to 31 are accepted: 0 lies before them, 32 after
    // them and "x" is no number. The 15 still ticks index 14 although the closing "@" is missing.
    EXPECT_EQ(kv::billactions::DaysTicked(QStringLiteral("@0@32@x@15"), 31, 1), only15);
}

TEST(PromotionStatus, ByThePeriodAndTheFlag) {
    // The end is the last millisecond of 1 April, so the case at midnight on 2 April lies outside
    // the period by one millisecond.
    const QDateTime b(QDate(2026, 3, 1), QTime(0, 0)), e(QDate(2026, 4, 1), QTime(23, 59, 59, 999));
    struct Case {
        QDateTime now;
        int flag;
        const char* status;
    };
    // Outside the period the flag does not matter for the text shown here. Inside it 1 gives 有效, 0
    // gives 已中止 and 2 gives no text. The last case stands exactly on the beginning and expects no
    // text even with flag 1, so the start itself does not count as inside.
    const std::vector<Case> cases = {
        {QDateTime(QDate(2026, 2, 28), QTime(12, 0)), 1, "已过期"},  // not started yet
        {QDateTime(QDate(2026, 4, 2), QTime(0, 0)), 1, "已过期"},
        {QDateTime(QDate(2026, 3, 15), QTime(9, 0)), 1, "有效"},
        {QDateTime(QDate(2026, 3, 15), QTime(9, 0)), 0, "已中止"},
        {QDateTime(QDate(2026, 3, 15), QTime(9, 0)), 2, ""},
        {b, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::billactions::PromotionStatus(c.now, b, e, c.flag), QString::fromUtf8(c.status)) << c.now.toString().toStdString();
}

// --- 促销设置 against the demo server --------------------------------------------------------------

class PromotionScreenTest : public BillClient {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before going on. The permit is written before the login, so the session begins with it.
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetPermit(kClerk, kPromotionScreen, 1);
        LoginAs("10101", "123456");
        Framework().GetLookupInterface().LoadAllLookups();
    }
    // Returns null when the action is refused, is of another type or has no such form, so callers
    // assert on the result before using it. Events are processed once so that showing and resizing
    // are done before a test reads the form.
    kv::billactions::TfmPromotionList* OpenList(int width = 1024) {
        if (!ActionController().ExecuteAction(QStringLiteral("促销设置"))) return nullptr;
        auto* action = dynamic_cast<kv::billactions::TkvPromotionAction*>(ActionController().OpenAction(QStringLiteral("促销设置")));
        auto* form = action ? qobject_cast<kv::billactions::TfmPromotionList*>(action->Form()) : nullptr;
        if (form) {
            form->resize(width, 768);
            form->show();
            QCoreApplication::processEvents();
        }
        return form;
    }
    // A node of a wizard's tree made current and added with "->".
    static void AddFromTree(QTreeWidget* tree, QPushButton* add, std::int64_t id) {
        auto* item = kv::baseforms::FindItem(tree, id);
        // A failed ASSERT leaves this helper only. The step that called it goes on, and its later
        // checks will then fail as well.
        ASSERT_TRUE(item) << id;
        tree->setCurrentItem(item);
        add->click();
    }
    // The goods selector answered: the goods of those codes ticked, then "确定".
    static ModalSteps::Step PickGoods(std::vector<QString> codes) {
        // The codes are copied into the step, because it runs when the selector appears, long
        // after PickGoods has returned.
        return [codes](QWidget* dialog) {
            auto* selector = qobject_cast<TkvGoodsSelector*>(dialog);
            ASSERT_TRUE(selector);
            // A single code is searched for as it is. Several are searched by "1001", the
            // beginning they share, so that for example 100101 and 100102 stand in the grid
            // together; a call with several codes must keep to that beginning.
            selector->Search(codes.size() == 1 ? codes.front() : QStringLiteral("1001"));
            auto* view = selector->Grid();
            bool first = true;
            for (const auto& code : codes) {
                const auto found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, code, 1, Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << code.toStdString();
                // The row has to be on screen first: the rectangle of a row scrolled out of view
                // lies outside the viewport, and the click would miss it.
                view->scrollTo(found.front());
                // The first click carries no modifier and replaces whatever was selected; the
                // following ones hold Ctrl and add to it. Plain clicks throughout would leave just
                // the last code chosen.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                                  view->visualRect(found.front()).center());
                first = false;
            }
            // The click on the button is put off so that this step has returned before the dialog
            // closes. The guarded pointer becomes null if the dialog is destroyed in the meantime,
            // where a raw pointer would dangle.
            ModalSteps::Later([dialog = QPointer<QWidget>(dialog)] {
                if (dialog) QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
        };
    }
    // Acts once `ready` holds: a step that follows the goods selector waits until the click that
    // opened it has returned (its server calls let the dialogs' steps run in between).
    static void When(std::function<bool()> ready, std::function<void()> act) {
        // Looks again every 20 ms through a timer and does not wait in a loop. The awaited click
        // may lie further down the same call stack, and it can return only after this function has
        // returned. There is no limit on the tries, so `ready` must come true at some point.
        if (ready()) return act();
        QTimer::singleShot(20, [ready = std::move(ready), act = std::move(act)]() mutable { When(std::move(ready), std::move(act)); });
    }
    // "选择商品(&S)" clicked once the step has returned; `done` is set when the click has.
    static void SelectLater(kv::billactions::TfmPromotionWizard* w, bool& done) {
        // Reset on each use because one flag serves several wizards in a test: a true left over
        // from the previous run would let the waiting step act before the goods have arrived. The
        // flag is held by reference and written later, so it must outlive the wizard; the tests
        // declare it ahead of their steps.
        done = false;
        ModalSteps::Later([w, &done] {
            w->btnSelect->click();
            done = true;
        });
    }
    // Null for any other dialog. The tests use that both ways: to insist on the wizard, and to
    // make sure that a different dialog has come up.
    static kv::billactions::TfmPromotionWizard* WizardOf(QWidget* dialog) {
        return qobject_cast<kv::billactions::TfmPromotionWizard*>(dialog);
    }
    // A price typed into the price cell of a goods, as its editor writes it.
    static void TypePrice(kv::billactions::TfmPromotionWizard* w, std::int64_t goods, double price) {
        // The row is found by the goods id, so callers need not know the order in which the
        // selector added the lines. A goods that is not there fails the test instead of leaving
        // the price unset unnoticed.
        auto* m = w->GoodsModel();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->index(row, kv::billactions::TkvPromotionGoodsModel::GoodsId).data(Qt::EditRole).toLongLong() == goods) {
                m->setData(m->index(row, kv::billactions::TkvPromotionGoodsModel::Price), price);
                return;
            }
        ADD_FAILURE() << "no line of goods " << goods;
    }
    // Pictures of every page the wizard shows, at both screen sizes.
    static void PagePictures(kv::billactions::TfmPromotionWizard* w, const QString& name) {
        // The active page is put back at the end because the steps go on from it: the first
        // scenario clicks "下一步" right after the pictures and expects to be on page 0.
        const int active = w->pcWizard->currentIndex();
        for (int i = 0; i < w->pcWizard->count(); ++i) {
            if (!w->pcWizard->isTabVisible(i)) continue;
            w->pcWizard->setCurrentIndex(i);
            ScreenshotOnScreens(w, name + QLatin1Char('-') + w->Page(i)->objectName());
        }
        w->pcWizard->setCurrentIndex(active);
    }
    // The Monday of the first week of this month and the day after it: inside a new promotion's
    // period, the one a Monday promotion runs on and one it does not.
    static QDate Monday() {
        // The loop moves at most six days. If the first is a Tuesday, it ends on the 7th; the
        // Monday is therefore between the 1st and the 7th, and the following Tuesday is still in
        // the same month.
        QDate d(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        while (d.dayOfWeek() != 1) d = d.addDays(1);
        return d;
    }
    // The price a new sale line of the goods takes for the customer on that day.
    double SalePrice(std::int64_t goods, const QDate& day) {
        // Every call uses a new engine and never saves, so asking for a price leaves no bill
        // behind and no line from an earlier question.
        TkvBillActionHandler e(SaleBill(), TkvBillServices::FromFramework(), TkvBillUser::FromFramework(SaleBill().ActionId));
        e.NewBill();
        // The day, the customer and the storehouse are set before the goods are added, because the
        // price is read straight from the new line and has to be found with all three known.
        e.SetHeader("BILLDATE", zd::Timestamp::fromFields(day.year(), unsigned(day.month()), unsigned(day.day())));
        e.SetHeader("PARTNER_ID", kCustomer);
        e.SetHeader("DESTSTOREHOUSE_ID", kStore);
        e.AddGoods({goods});
        return e.Line(0, "PRICE").asDouble();
    }
};

// The numbered sections build on each other: the second changes what the first saved, the third
// clashes with it, and the fifth deletes what the fourth made. They cannot be reordered or run
// alone.
TEST_F(PromotionScreenTest, AClerkMakesChangesAndDeletesPromotionsAndTheServerRefusesAClash) {
    auto* list = OpenList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->FooterText(QStringLiteral("NAME_")), QStringLiteral("总共%1条促销明细").arg(list->Result().Data().recordCount()));
    const std::size_t before = list->Result().Data().recordCount();
    const QDate monday = Monday();
    // Taken before any promotion of this test exists. The same figure is expected again on the
    // Tuesday in section 4 and after the deletion in section 5.
    const double usual = SalePrice(30030, monday);

    // 1. a retail promotion for members on two goods, every Monday, step by step
    bool retailSkipsPartners = false;
    bool selected = false;
    // The steps follow the dialogs as they come to the front: the wizard, the goods selector
    // opened from it, and the wizard again after the selector has closed. An ASSERT inside a step
    // ends that step only, so the checks after the trigger still run.
    ModalSteps make({[&](QWidget* dialog) {
                         auto* w = WizardOf(dialog);
                         ASSERT_TRUE(w);
                         EXPECT_EQ(w->windowTitle(), QStringLiteral("促销单信息"));
                         PagePictures(w, QStringLiteral("kvBillActions-promotion-step"));
                         // the name is needed before the storehouses
                         w->btnNext->click();
                         EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请输入促销名称!"));
                         w->edPromotionName->insert(QStringLiteral("会员周一特价"));  // as an input method commits it
                         w->rbRetail->click();
                         EXPECT_EQ(w->pcWizard->currentIndex(), 0);
                         w->btnNext->click();
                         EXPECT_EQ(w->pcWizard->currentIndex(), 1);
                         w->btnNext->click();
                         EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请选择促销仓库!"));
                         AddFromTree(w->StorehouseTree, w->Button1, kStore);
                         AddFromTree(w->StorehouseTree, w->Button1, kStore);  // once only
                         EXPECT_EQ(w->lbSelectedStorehouse->count(), 1);
                         w->btnNext->click();
                         // From the storehouses on page 1 the step goes straight to the period on
                         // page 3. Page 2 holds the partners, which a retail promotion does not
                         // have.
                         retailSkipsPartners = w->pcWizard->currentIndex() == 3;
                         w->DateKinds[1]->click();
                         w->btnNext->click();
                         EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请选择一周内需要进行促销的日期！"));
                         // The box at index 1 is Monday and is stored as "@1@". Section 2 also
                         // ticks index 3, Wednesday, which makes "@1@3@".
                         w->cgWeekDays[1]->click();
                         w->btnNext->click();
                         ASSERT_EQ(w->pcWizard->currentIndex(), 4);
                         EXPECT_EQ(w->GoodsModel()->headerData(kv::billactions::TkvPromotionGoodsModel::Price, Qt::Horizontal).toString(),
                                   QStringLiteral("零售促销价"));
                         EXPECT_TRUE(w->GoodsGrid->isColumnHidden(kv::billactions::TkvPromotionGoodsModel::Discount));
                         EXPECT_FALSE(w->GoodsGrid->isColumnHidden(kv::billactions::TkvPromotionGoodsModel::VipOnly));
                         EXPECT_EQ(w->btnFinishCancel->text(), QStringLiteral("完成"));
                         // Not clicked directly, because the click does not return until the
                         // selector has been answered, and the step that answers it is the next
                         // one in the queue.
                         SelectLater(w, selected);
                     },
                     PickGoods({QStringLiteral("100101"), QStringLiteral("100102")}),
                     [&](QWidget* dialog) {
                         auto* w = WizardOf(dialog);
                         ASSERT_TRUE(w);
                         // The wizard pointer is copied because a timer may run this after the
                         // step and its locals are gone. `selected` belongs to the test itself and
                         // is still alive then.
                         When([&] { return selected; }, [w] {
                             ASSERT_EQ(w->GoodsModel()->rowCount(), 2);
                             TypePrice(w, 30010, 8.5);
                             TypePrice(w, 30020, 3);
                             auto* m = w->GoodsModel();
                             for (int row : {0, 1})
                                 m->setData(m->index(row, kv::billactions::TkvPromotionGoodsModel::VipOnly), Qt::Checked, Qt::CheckStateRole);
                             ScreenshotOnScreens(w, QStringLiteral("kvBillActions-promotion-step-goods-filled"));
                             w->btnFinishCancel->click();
                         });
                     }});
    list->actNew->trigger();
    EXPECT_EQ(make.Done(), 3u);
    EXPECT_TRUE(retailSkipsPartners);
    const std::string id = One("SELECT ID_ FROM PROMOTION WHERE NAME_ = '会员周一特价'");
    ASSERT_NE(id, "<none>") << dialogs.tips.join('|').toStdString();
    // Type 1 is retail and date kind 1 is weekly. The unused month list is stored as an empty
    // text: a null would show as "-" between the bars. The hours are kept as timestamps around 30
    // December 1899, the zero day of OLE dates, so those dates are not days of the promotion.
    EXPECT_EQ(One("SELECT PROMOTIONTYPE || '|' || DATEKIND || '|' || WEEK_DAYS || '|' || COALESCE(MONTHDAYS, '-') || '|' || FLAG || '|' || "
                  "OPERATOR || '|' || CAST(BEGINTIME AS VARCHAR(30)) || '|' || CAST(ENDTIME AS VARCHAR(30)) FROM PROMOTION WHERE ID_ = " + id),
              "1|1|@1@||1|10101|1899-12-30 00:00:00.0000|1899-12-29 23:59:59.0000");
    // The discount column was hidden for retail, yet it is saved, as 100.0. VIPONLY is 1 from the
    // ticks set through the check state.
    EXPECT_EQ(Sql("SELECT GOODSID, PRICE, DISCOUNT, VIPONLY FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + id + " ORDER BY GOODSID"),
              (std::vector<std::string>{"30010|8.5000|100.0|1", "30020|3.0000|100.0|1"}));
    EXPECT_EQ(Sql("SELECT STOREHOUSEID FROM PROMOTIONWITHSTOREHOUSE WHERE PROMOTIONID = " + id), (std::vector<std::string>{"10301"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTIONWITHPARTNER WHERE PROMOTIONID = " + id), "0");
    ASSERT_EQ(list->Result().Data().recordCount(), before + 1);
    // Makes the new promotion the current row. RowValue reads from that row, and the change in
    // section 2 is started on it.
    ASSERT_TRUE(list->LocateRow(QStringLiteral("ID_"), QVariant(qlonglong(std::stoll(id)))));
    EXPECT_EQ(list->RowValue(QStringLiteral("DATEKINDNAME")).toString(), QStringLiteral("每周"));
    EXPECT_EQ(list->RowValue(QStringLiteral("OPERATORNAME")).toString(), QString::fromStdString(One("SELECT NAME_ FROM EMPLOYEES WHERE ID_ = 10101")));
    EXPECT_EQ(list->RowValue(QStringLiteral("ISVALID")).toString(), QStringLiteral("有效"));
    for (int width : {1024, 1366}) {
        list->resize(width, 768);
        Screenshot(list, QStringLiteral("kvBillActions-promotion-list-%1").arg(width));
    }

    // 2. changed with all pages shown: Wednesday too, another price; the links are written anew
    const std::string oldLink = One("SELECT ID_ FROM PROMOTIONWITHSTOREHOUSE WHERE PROMOTIONID = " + id);
    ModalSteps change({[&](QWidget* dialog) {
        auto* w = WizardOf(dialog);
        ASSERT_TRUE(w);
        // A change opens with all pages shown, while a new promotion opens step by step. That is
        // why this step may jump to page 3 and saves through btnNext.
        EXPECT_FALSE(w->cbxSwitch->isChecked());
        EXPECT_TRUE(w->pcWizard->tabBar()->isVisibleTo(w));
        EXPECT_FALSE(w->pcWizard->isTabVisible(2));  // no partners for retail
        EXPECT_EQ(w->btnNext->text(), QStringLiteral("确定(&O)"));
        EXPECT_EQ(w->edPromotionName->text(), QStringLiteral("会员周一特价"));
        EXPECT_TRUE(w->DateKinds[1]->isChecked());
        EXPECT_TRUE(w->cgWeekDays[1]->isChecked());
        EXPECT_EQ(w->lbSelectedStorehouse->count(), 1);
        PagePictures(w, QStringLiteral("kvBillActions-promotion-all"));
        w->pcWizard->setCurrentIndex(3);
        w->cgWeekDays[3]->click();
        TypePrice(w, 30010, 8);
        w->btnNext->click();
    }});
    list->actEdit->trigger();
    EXPECT_EQ(change.Done(), 1u);
    EXPECT_EQ(One("SELECT WEEK_DAYS FROM PROMOTION WHERE ID_ = " + id), "@1@3@");
    EXPECT_EQ(One("SELECT PRICE FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + id + " AND GOODSID = 30010"), "8.0000");
    EXPECT_EQ(Sql("SELECT STOREHOUSEID FROM PROMOTIONWITHSTOREHOUSE WHERE PROMOTIONID = " + id), (std::vector<std::string>{"10301"}));
    EXPECT_NE(One("SELECT ID_ FROM PROMOTIONWITHSTOREHOUSE WHERE PROMOTIONID = " + id), oldLink);

    // 3. a second retail promotion on one of its goods in the same period: refused with the server's
    //    text, the goods not taken, nothing saved
    const auto promotions = One("SELECT COUNT(*) FROM PROMOTION");
    ModalSteps clash({[&](QWidget* dialog) {
                          auto* w = WizardOf(dialog);
                          ASSERT_TRUE(w);
                          w->edPromotionName->insert(QStringLiteral("又一个"));  // as an input method commits it
                          w->rbRetail->click();
                          w->btnNext->click();
                          AddFromTree(w->StorehouseTree, w->Button1, kStore);
                          w->btnNext->click();
                          // No day is ticked here: the kind of period a new promotion starts with
                          // asks for none, so this click passes from page 3 to the goods on page
                          // 4.
                          w->btnNext->click();
                          ASSERT_EQ(w->pcWizard->currentIndex(), 4);
                          SelectLater(w, selected);
                      },
                      PickGoods({QStringLiteral("100102")}),
                      [&](QWidget* dialog) {
                          auto* w = WizardOf(dialog);
                          ASSERT_TRUE(w);
                          When([&] { return selected; }, [&, w] {
                              EXPECT_EQ(w->GoodsModel()->rowCount(), 0);
                              // finishing without goods is refused too
                              w->btnFinishCancel->click();
                              EXPECT_EQ(dialogs.LastTip(), QStringLiteral("还未选择促销商品，不能保存此促销单！"));
                              // The refused finish left the wizard open; without the reject the
                              // trigger below would not return.
                              w->reject();
                          });
                      }});
    // Cleared so that the refusal looked for below must come from this run. It is searched among
    // all tips, since the refused finish adds a later one and LastTip would give that.
    dialogs.tips.clear();
    list->actNew->trigger();
    EXPECT_EQ(clash.Done(), 3u);
    const QString goodsName = QString::fromStdString(One("SELECT NAME_ FROM GOODS WHERE ID_ = 30020"));
    EXPECT_TRUE(dialogs.tips.contains(QStringLiteral("商品：(%1)在促销设置<会员周一特价>中正在促销，不能再次对此商品进行促销！").arg(goodsName)))
        << dialogs.tips.join('|').toStdString();
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTION"), promotions);

    // 4. a wholesale promotion for one partner on Mondays: a sale bill for that partner takes its
    //    price on a Monday, the usual price on the Tuesday
    ModalSteps wholesale({[&](QWidget* dialog) {
                              auto* w = WizardOf(dialog);
                              ASSERT_TRUE(w);
                              w->edPromotionName->insert(QStringLiteral("批发周一"));  // as an input method commits it
                              w->btnNext->click();
                              AddFromTree(w->StorehouseTree, w->Button1, kStore);
                              w->btnNext->click();
                              // The kind was never clicked: a new promotion starts as wholesale,
                              // saved as type 0 below, so the partners page follows the
                              // storehouses.
                              ASSERT_EQ(w->pcWizard->currentIndex(), 2);
                              w->btnNext->click();
                              EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请选择促销往来单位!"));
                              AddFromTree(w->PartnerTree, w->Button5, kCustomer);
                              w->btnNext->click();
                              // a day's hours must run forwards
                              w->edStartTime->setTime(QTime(12, 0));
                              w->edEndTime->setTime(QTime(10, 0));
                              w->btnNext->click();
                              EXPECT_EQ(dialogs.LastTip(), QStringLiteral("促销起始时间不能大于结束时间！"));
                              // After the switch to a weekly promotion no time is typed again, and
                              // yet the next click reaches page 4: the order of 12:00 and 10:00
                              // that was just refused does not stop this kind.
                              w->DateKinds[1]->click();
                              w->cgWeekDays[1]->click();
                              w->btnNext->click();
                              ASSERT_EQ(w->pcWizard->currentIndex(), 4);
                              EXPECT_FALSE(w->GoodsGrid->isColumnHidden(kv::billactions::TkvPromotionGoodsModel::Discount));
                              SelectLater(w, selected);
                          },
                          PickGoods({QString::fromStdString(One("SELECT CODE_ FROM GOODS WHERE ID_ = 30030"))}),
                          [&](QWidget* dialog) {
                              auto* w = WizardOf(dialog);
                              ASSERT_TRUE(w);
                              When([&] { return selected; }, [w] {
                                  ASSERT_EQ(w->GoodsModel()->rowCount(), 1);
                                  TypePrice(w, 30030, 5);
                                  w->btnFinishCancel->click();
                              });
                          }});
    list->actNew->trigger();
    EXPECT_EQ(wholesale.Done(), 3u);
    const std::string wid = One("SELECT ID_ FROM PROMOTION WHERE NAME_ = '批发周一'");
    ASSERT_NE(wid, "<none>") << dialogs.tips.join('|').toStdString();
    EXPECT_EQ(One("SELECT PROMOTIONTYPE || '|' || WEEK_DAYS FROM PROMOTION WHERE ID_ = " + wid), "0|@1@");
    EXPECT_EQ(Sql("SELECT PARTNERID FROM PROMOTIONWITHPARTNER WHERE PROMOTIONID = " + wid), (std::vector<std::string>{"10502"}));
    EXPECT_EQ(Sql("SELECT GOODSID, PRICE FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + wid), (std::vector<std::string>{"30030|5.0000"}));
    EXPECT_DOUBLE_EQ(SalePrice(30030, monday), 5.0);
    EXPECT_DOUBLE_EQ(SalePrice(30030, monday.addDays(1)), usual);
    // Guards the two comparisons above. If the usual price were 5 as well, they would hold without
    // any promotion being applied.
    EXPECT_NE(usual, 5.0);

    // 5. deleted, after the question, with its links
    ASSERT_TRUE(list->LocateRow(QStringLiteral("ID_"), QVariant(qlonglong(std::stoll(wid)))));
    // Emptied so that the comparison below allows exactly one question, the one asked by this
    // deletion.
    dialogs.questions.clear();
    list->actDelete->trigger();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("您确认要删除此促销信息吗？")});
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTION WHERE ID_ = " + wid), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTIONWITHPARTNER WHERE PROMOTIONID = " + wid), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + wid), "0");
    // Two promotions were added and one has been deleted, so the list is one longer than at the
    // start; the retail one must survive.
    EXPECT_EQ(list->Result().Data().recordCount(), before + 1);
    EXPECT_DOUBLE_EQ(SalePrice(30030, monday), usual);
}

// Five dialog turns in one wizard run: the wizard, the goods selector, the wizard, the preset
// prices and the wizard again. A step added or removed shifts all that follow it, and Done has to
// be adapted.
TEST_F(PromotionScreenTest, AClassAddsEveryObjectBelowItOnceAMonthlyPromotionKeepsItsDaysOnlyAndACancelledPickChangesNothing) {
    auto* list = OpenList();
    ASSERT_TRUE(list);
    // The join keeps to storehouses that hang under a storehouse class, because the tree is
    // expected to reach them through their classes.
    const int storehouses = std::stoi(One("SELECT COUNT(*) FROM STOREHOUSE S JOIN SYSCLASSES C ON C.ID_ = S.STOREHOUSECLASS_ID "
                                          "WHERE C.CLASSTYPE = 'STOREHOUSECLASS'"));
    // Two storehouses are taken out again further down, so there must be more than two for any to
    // remain and be saved.
    ASSERT_GT(storehouses, 2);
    bool selected = false, picked = false;
    ModalSteps make({[&](QWidget* dialog) {
                         auto* w = WizardOf(dialog);
                         ASSERT_TRUE(w);
                         w->edPromotionName->insert(QStringLiteral("每月两天"));
                         // the kind switches the goods columns back and forth
                         using M = kv::billactions::TkvPromotionGoodsModel;
                         w->rbRetail->click();
                         EXPECT_TRUE(w->GoodsGrid->isColumnHidden(M::Discount));
                         w->rbWholesale->click();
                         EXPECT_EQ(w->GoodsModel()->headerData(M::Price, Qt::Horizontal).toString(), QStringLiteral("促销价"));
                         EXPECT_FALSE(w->GoodsGrid->isColumnHidden(M::Discount));
                         EXPECT_TRUE(w->GoodsGrid->isColumnHidden(M::VipOnly));
                         w->btnNext->click();
                         // the class at the top: every storehouse below it at any depth, each once
                         ASSERT_GT(w->StorehouseTree->topLevelItemCount(), 0);
                         // The second pass adds the same class again. If storehouses already
                         // chosen were not skipped, the list would hold twice the expected count.
                         // The signal is emitted directly, so no position on the screen matters.
                         for (int twice = 0; twice < 2; ++twice) {
                             w->StorehouseTree->setCurrentItem(w->StorehouseTree->topLevelItem(0));
                             emit w->StorehouseTree->itemDoubleClicked(w->StorehouseTree->topLevelItem(0), 0);
                         }
                         EXPECT_EQ(w->lbSelectedStorehouse->count(), storehouses);
                         // two taken back out, the rest stays
                         w->lbSelectedStorehouse->item(0)->setSelected(true);
                         w->lbSelectedStorehouse->item(1)->setSelected(true);
                         w->Button3->click();
                         EXPECT_EQ(w->lbSelectedStorehouse->count(), storehouses - 2);
                         w->btnNext->click();
                         AddFromTree(w->PartnerTree, w->Button5, kCustomer);
                         w->btnNext->click();
                         w->DateKinds[2]->click();
                         w->btnNext->click();
                         EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请选择一月内需要进行促销的日期！"));
                         // Month boxes start at day 1, unlike the week boxes, which start at 0:
                         // index 0 is the 1st and index 14 the 15th, stored as "@1@15@".
                         w->cgMonthDays[0]->click();
                         w->cgMonthDays[14]->click();
                         w->btnNext->click();
                         ASSERT_EQ(w->pcWizard->currentIndex(), 4);
                         SelectLater(w, selected);
                     },
                     PickGoods({QStringLiteral("100103")}),
                     [&](QWidget* dialog) {
                         auto* w = WizardOf(dialog);
                         ASSERT_TRUE(w);
                         When([&] { return selected; }, [&, w] {
                             ASSERT_EQ(w->GoodsModel()->rowCount(), 1);
                             w->GoodsModel()->setData(w->GoodsModel()->index(0, kv::billactions::TkvPromotionGoodsModel::Price), 7);
                             // the preset prices offered by a double click, and the pick cancelled
                             picked = false;
                             // The double click opens a dialog of its own and returns only after
                             // the next step has rejected it. `picked` is therefore set once the
                             // cancelled choice is really over, and the last step waits for that
                             // before it reads the price.
                             ModalSteps::Later([w, &picked] {
                                 const QModelIndex cell = w->GoodsModel()->index(0, kv::billactions::TkvPromotionGoodsModel::Price);
                                 emit w->GoodsGrid->doubleClicked(cell);
                                 picked = true;
                             });
                         });
                     },
                     [&](QWidget* dialog) {
                         // Makes sure that the double click has brought up another dialog;
                         // rejecting the wizard here would throw the whole promotion away.
                         EXPECT_FALSE(WizardOf(dialog));
                         if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
                     },
                     [&](QWidget* dialog) {
                         auto* w = WizardOf(dialog);
                         ASSERT_TRUE(w);
                         When([&] { return picked; }, [w] {
                             EXPECT_EQ(w->GoodsModel()->index(0, kv::billactions::TkvPromotionGoodsModel::Price).data(Qt::EditRole).toDouble(), 7);
                             w->btnFinishCancel->click();
                         });
                     }});
    list->actNew->trigger();
    EXPECT_EQ(make.Done(), 5u);
    const std::string id = One("SELECT ID_ FROM PROMOTION WHERE NAME_ = '每月两天'");
    ASSERT_NE(id, "<none>") << dialogs.tips.join('|').toStdString();
    // Type 0 is wholesale and date kind 2 is monthly. This time the week list is the unused one,
    // and it is stored as an empty text as well.
    EXPECT_EQ(One("SELECT PROMOTIONTYPE || '|' || DATEKIND || '|' || MONTHDAYS || '|' || COALESCE(WEEK_DAYS, '-') || '|' || "
                  "CAST(BEGINTIME AS VARCHAR(30)) FROM PROMOTION WHERE ID_ = " + id),
              "0|2|@1@15@||1899-12-30 00:00:00.0000");
    EXPECT_EQ(One("SELECT COUNT(*) FROM PROMOTIONWITHSTOREHOUSE WHERE PROMOTIONID = " + id), std::to_string(storehouses - 2));
    EXPECT_EQ(Sql("SELECT PARTNERID FROM PROMOTIONWITHPARTNER WHERE PROMOTIONID = " + id), (std::vector<std::string>{"10502"}));
    EXPECT_EQ(One("SELECT PRICE FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + id), "7.0000");
}

// "导出" on the list's own bar writes the list as shown to the spreadsheet the clerk names.
TEST_F(PromotionScreenTest, TheListIsExportedFromItsOwnButton) {
    auto* list = OpenList();
    ASSERT_TRUE(list);
    // the list selects by when a promotion was set up: the demo's was on its first day
    list->edBeginDate->setDate(QDate(2026, 1, 1));
    list->RunQuery();
    ASSERT_GT(list->Result().Data().recordCount(), 0u);
    EXPECT_TRUE(list->ToolBar()->actions().contains(list->actExport));
    EXPECT_TRUE(list->actExport->isVisible());
    ASSERT_TRUE(list->actExport->isEnabled());
    const QString chosen = QString::fromStdString((data.Path() / "促销清单.xlsx").string());
    // The hook answers in place of the file dialog, which would otherwise wait for a user. It
    // refers to the local `chosen`, so the previous hook is put back as soon as the export has
    // run.
    const auto previous = SetSaveFileHook([&](const QString&, const QString&, const QString&) { return chosen; });
    list->actExport->trigger();
    SetSaveFileHook(previous);
    EXPECT_TRUE(dialogs.LastTip().contains(QStringLiteral("促销清单.xlsx"))) << dialogs.LastTip().toStdString();
    // the workbook's texts hold the promotion's name and its columns' captions
    int error = 0;
    // An .xlsx file is a zip archive, so it is opened as one, read-only, and the cell texts are
    // taken from its shared strings part.
    zip_t* z = zip_open(chosen.toUtf8().constData(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    QByteArray strings;
    // If the part is missing, `strings` stays empty and the two checks at the end fail. The text
    // is read in blocks of up to 4096 bytes until zip_fread gives 0 at the end or a negative value
    // on an error.
    if (zip_file_t* f = zip_fopen(z, "xl/sharedStrings.xml", 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) strings.append(buffer, static_cast<int>(n));
        zip_fclose(f);
    }
    zip_close(z);
    const QString text = QString::fromUtf8(strings);
    EXPECT_TRUE(text.contains(QStringLiteral("周末饮料特价"))) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("促销名称")));
}

TEST_F(PromotionScreenTest, AnEmptyListOffersNeitherChangeNorDelete) {
    // Has to happen before the list is opened, because opening it runs the query.
    Execute("DELETE FROM PROMOTION");
    QStringList windows;
    // Collects the title of each progress window reported while the list opens. It writes to the
    // local `windows`, so it is taken out again right after OpenList.
    const auto previous = kv::client::TkvProgress::SetHook([&](const kv::client::TkvProgress& p) { windows << p.Title(); });
    auto* list = OpenList();
    kv::client::TkvProgress::SetHook(previous);
    ASSERT_TRUE(list);
    EXPECT_EQ(windows, QStringList{QStringLiteral("正在查询数据，请稍候...")}) << "the list's query on opening, under its window";
    EXPECT_FALSE(kv::client::TkvProgress::Active());
    EXPECT_EQ(list->Result().Data().recordCount(), 0u);
    EXPECT_FALSE(list->actEdit->isEnabled());
    EXPECT_FALSE(list->actDelete->isEnabled());
    EXPECT_FALSE(list->actExport->isEnabled());
    EXPECT_TRUE(list->actNew->isEnabled());
    dialogs.questions.clear();
    // Both actions are triggered from code although they are disabled. No dialog steps are queued
    // here, so a wizard opened by the change would hold the test at this point.
    list->actDelete->trigger();
    list->actEdit->trigger();
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

} // namespace
