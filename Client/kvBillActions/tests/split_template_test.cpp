// "拆装模板" as a clerk works it from the split bill: a template typed goods by goods and one built
// from a bill, saved and checked in the database, ticked and copied into a split bill times "倍数",
// each split posted and reversed; the refusals of the dialog, deleting, and a save the server refuses
// losing nothing.
#include "BillFixture.hpp"

#include "SplitGrids.hpp"
#include "fuSplitTemplate.hpp"

#include "SystemFixture.hpp"

#include "kv/client/Progress.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kvbilltest;
using kvsystemtest::ModalSteps;

namespace {

constexpr std::int64_t kTemplateScreen = 0x69C6B35C01135078;

class SplitTemplates : public BillClient {
protected:
    void SetUp() override {
        BillClient::SetUp();
        if (HasFatalFailure()) return;
        SetOption(kClerk, "查看成本", "1");
        LoginAs("10101", "123456");
        goods = SaleGoods(4);
        ASSERT_EQ(goods.size(), 4u);
    }
    static constexpr std::int64_t kAfter = 10302;
    // The split bill's screen with both storehouses chosen.
    TfmBillWithGoodsActionForm* OpenSplit() {
        auto* form = OpenBillScreen("拆装单");
        if (!form) return nullptr;
        form->Engine().SetHeader("SRCSTOREHOUSE_ID", kStore);
        form->Engine().SetHeader("DESTSTOREHOUSE_ID", kAfter);
        QCoreApplication::processEvents();
        return form;
    }
    // Runs "拆装模板" on the form; each step gets the dialog (or a dialog it opened) in turn.
    std::size_t Templates(TfmBillWithGoodsActionForm* form, std::vector<ModalSteps::Step> steps) {
        ModalSteps run(std::move(steps));
        form->UpdateActions();
        form->CommandAction("actTemplate")->trigger();
        QCoreApplication::processEvents();
        return run.Done();
    }
    // The dialog, active as the clerk's window is (the grid with the focus decides the side).
    static TfmSplitTemplate* Dialog(QWidget* top) {
        auto* d = qobject_cast<TfmSplitTemplate*>(top);
        if (d) QApplication::setActiveWindow(d);
        return d;
    }
    // Types into a cell of a template grid and presses Enter.
    static void TypeCell(QTableView* grid, int row, const char* field, const QString& text) {
        auto* model = static_cast<TkvSplitTemplateLinesModel*>(grid->model());
        const QModelIndex index = model->index(row, model->ColumnOf(field));
        ASSERT_TRUE(index.isValid()) << field;
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        QCoreApplication::processEvents();
        auto* editor = grid->findChild<QLineEdit*>();
        ASSERT_TRUE(editor) << field;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // Chinese text as an input method gives it: one key event carrying the text.
    static void TypeText(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    static void TypeName(TfmSplitTemplate* d, const QString& name) { TypeText(d->NameEdit(), name); }
    static int RowOf(TfmSplitTemplate* d, const QString& name) {
        for (int r = 0; r < d->TemplateGrid()->model()->rowCount(); ++r)
            if (d->TemplateGrid()->model()->index(r, 1).data().toString() == name) return r;
        return -1;
    }
    static void Click(TfmSplitTemplate* d, const char* button) {
        auto* b = d->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
        QCoreApplication::processEvents();
    }
    // A template's lines in the database: goods, direction, quantity and price, in goods order.
    std::vector<std::string> StoredLines(const std::string& name) {
        return Sql("SELECT D.GOODSID, D.INOUT, D.QTY, COALESCE(D.PRICE, 0) FROM SPLITTEMPLETEDETAIL D JOIN SPLITTEMPLETE T ON T.ID_ = "
                   "D.TEMPLETEID WHERE T.NAME_ = '" + name + "' ORDER BY D.INOUT, D.GOODSID");
    }
    std::string Line(std::int64_t goods, int inOut, double qty, double price) {
        char text[128];
        std::snprintf(text, sizeof text, "%lld|%d|%.4f|%.4f", static_cast<long long>(goods), inOut, qty, price);
        return text;
    }
    double Stock(std::int64_t goods, std::int64_t store) {
        return std::stod(One("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                             " AND STOREHOUSE_ID = " + std::to_string(store)));
    }
    // Saves and posts the bill, checks the stock it moved, reverses it and checks the stock back.
    void PostAndReverse(TkvBillActionHandler& e, const std::map<std::pair<std::int64_t, std::int64_t>, double>& moves) {
        std::map<std::pair<std::int64_t, std::int64_t>, double> before;
        for (const auto& [key, qty] : moves) before[key] = Stock(key.first, key.second);
        e.SaveBill();
        ASSERT_EQ(e.State(), TkvBillState::Saved) << dialogs.LastTip().toStdString();
        e.PostBill();
        ASSERT_EQ(e.State(), TkvBillState::Posted);
        for (const auto& [key, qty] : moves) EXPECT_EQ(Stock(key.first, key.second), before[key] + qty) << key.first;
        e.RedWordBill();
        EXPECT_EQ(One("SELECT BILLSTATUS FROM BILL WHERE ID_ = " + std::to_string(e.BillId())), "2");
        for (const auto& [key, qty] : moves) EXPECT_EQ(Stock(key.first, key.second), before[key]) << key.first;
    }
    std::vector<DemoGoods> goods;
    Dialogs dialogs{TkvAnswer::Yes};
};

// One goods taken apart into three: the template typed in the dialog (the consumed goods through
// the goods selector, the parts added on the produced side, their quantities and prices typed),
// saved for the shop; ticked and copied in three times over, then once more onto the same lines;
// the split posted and reversed.
TEST_F(SplitTemplates, ATypedTemplateScaledByTheFactorTakesOneGoodsApartIntoThree) {
    auto* form = OpenSplit();
    ASSERT_TRUE(form);
    const QString name = QStringLiteral("礼盒拆三件");
    const auto selectorStep = [&](QWidget* top) {
        auto* selector = qobject_cast<TkvGoodsSelector*>(top);
        ASSERT_TRUE(selector);
        selector->Search(QString::fromStdString(goods[0].Code));
        auto* view = selector->Grid();
        const auto found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, QString::fromStdString(goods[0].Code), 1,
                                                Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        view->setCurrentIndex(found.front());
        ModalSteps::Later([top = QPointer<QWidget>(top)] {
            if (top) QTest::mouseClick(top->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    };
    const auto linesStep = [&](QWidget* top) {
        auto* d = Dialog(top);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Before()->rowCount(), 1) << dialogs.LastTip().toStdString();
        EXPECT_EQ(d->Before()->index(0, d->Before()->ColumnOf("GOODSCODE")).data().toString(), QString::fromStdString(goods[0].Code));
        d->AfterGrid()->setFocus();
        EXPECT_EQ(d->Direction(), 1);
        d->AddGoodsIds({goods[1].Id, goods[2].Id, goods[3].Id});
        ASSERT_EQ(d->After()->rowCount(), 3);
        EXPECT_EQ(d->Before()->rowCount(), 1);
        for (int i = 0; i < 3; ++i) {
            TypeCell(d->AfterGrid(), i, "QTY", QString::number(i + 2));
            TypeCell(d->AfterGrid(), i, "PRICE", QString::number(10 * (i + 1)));
        }
        EXPECT_EQ(d->AfterFooter()->text(), QStringLiteral("总计3种商品    合计：9"));
        d->resize(1024, 700);
        Screenshot(d, QStringLiteral("kvBillActions-split-template-1024"));
        d->resize(1366, 768);
        Screenshot(d, QStringLiteral("kvBillActions-split-template-1366"));
        // not saved yet: OK waits for the save
        d->SetTicked(0, true);
        Click(d, "btnOK");
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("尚未保存新增的模板，请先保存！"));
        Click(d, "btnSave");
        EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功!"));
        EXPECT_EQ(One("SELECT NAME_ || '|' || REMARK || '|' || SHOPID || '|' || OPERATORID FROM SPLITTEMPLETE"),
                  name.toStdString() + "|三件套|2|10101");
        EXPECT_EQ(StoredLines(name.toStdString()), (std::vector<std::string>{Line(goods[0].Id, -1, 1, 0), Line(goods[1].Id, 1, 2, 10),
                                                                             Line(goods[2].Id, 1, 3, 20), Line(goods[3].Id, 1, 4, 30)}));
        d->Multiple()->setValue(3);
        Click(d, "btnOK");
        EXPECT_FALSE(d->isVisible());
    };
    const auto dialogStep = [&](QWidget* top) {
        auto* d = Dialog(top);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("拆装模板"));
        EXPECT_EQ(d->TemplateGrid()->model()->rowCount(), 0);
        d->AddTemplate();
        TypeName(d, name);
        TypeText(d->RemarkEdit(), QStringLiteral("三件套"));
        d->BeforeGrid()->setFocus();
        EXPECT_EQ(d->Direction(), -1);
        // "添加商品": the goods selector over the dialog
        ModalSteps pick({selectorStep});
        d->AddGoods();
        EXPECT_EQ(pick.Done(), 1u);
        linesStep(d);
    };
    ASSERT_EQ(Templates(form, {dialogStep}), 1u);
    auto& e = form->Engine();
    ASSERT_EQ(e.LineCount(), 4) << dialogs.LastTip().toStdString();
    const auto lineOf = [&](std::int64_t id) {
        for (int r = 0; r < e.LineCount(); ++r)
            if (e.Line(r, "GOODS_ID").asInt64() == id) return r;
        return -1;
    };
    const auto check = [&](int times) {
        const int consumed = lineOf(goods[0].Id);
        ASSERT_GE(consumed, 0);
        EXPECT_EQ(e.Line(consumed, "INOUT").asInt64(), -1);
        EXPECT_EQ(e.Line(consumed, "QTY").asDouble(), times);
        for (int i = 1; i <= 3; ++i) {
            const int row = lineOf(goods[static_cast<std::size_t>(i)].Id);
            ASSERT_GE(row, 0);
            EXPECT_EQ(e.Line(row, "INOUT").asInt64(), 1);
            EXPECT_EQ(e.Line(row, "QTY").asDouble(), (i + 1) * times) << i;
            EXPECT_EQ(e.Line(row, "PRICE").asDouble(), 10 * i);
            EXPECT_EQ(e.Line(row, "DESTSTOREHOUSE_ID").asInt64(), kAfter);
            EXPECT_EQ(QString::fromStdString(e.Line(row, "REMARK").asString()), QStringLiteral("模板：") + name);
        }
    };
    check(3);
    // the two grids show the two sides
    auto* part = dynamic_cast<TkvSplitGrids*>(form->Part());
    ASSERT_TRUE(part);
    EXPECT_EQ(form->Lines()->rowCount(), 2);
    EXPECT_EQ(part->Produced()->rowCount(), 4);
    // once more, factor 1: the same lines grow; the tick was not kept
    form->GetDetailGrid()->setCurrentIndex(form->Lines()->index(0, 0));
    e.NewLineInOut = -1;
    EXPECT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  ASSERT_EQ(d->TemplateGrid()->model()->rowCount(), 1);
                  EXPECT_FALSE(d->Ticked(0));
                  // the bill's current line came from the template: it is on screen
                  EXPECT_EQ(d->CurrentTemplate(), 0);
                  EXPECT_EQ(d->NameEdit()->text(), name);
                  EXPECT_EQ(d->After()->rowCount(), 3);
                  Click(d, "btnOK");
                  EXPECT_EQ(dialogs.LastTip(), QStringLiteral("没有选择模板，请在左边的模板列表中打勾！"));
                  EXPECT_TRUE(d->isVisible());
                  d->TemplateGrid()->setFocus();
                  d->TemplateGrid()->setCurrentIndex(d->TemplateGrid()->model()->index(0, 1));
                  emit d->TemplateGrid()->doubleClicked(d->TemplateGrid()->model()->index(0, 1));
                  EXPECT_TRUE(d->Ticked(0));
                  Click(d, "btnOK");
              }}),
              1u);
    EXPECT_EQ(e.LineCount(), 4);
    check(4);
    PostAndReverse(e, {{{goods[0].Id, kStore}, -4}, {{goods[1].Id, kAfter}, 8}, {{goods[2].Id, kAfter}, 12}, {{goods[3].Id, kAfter}, 16}});
}

// Three goods put together into one: the template built from a typed split ("从单据载入") with the
// bill's quantities and the produced goods' price, saved, then copied twice over into a new split,
// which is posted and reversed. The same goods on both sides of a template make two lines.
TEST_F(SplitTemplates, ATemplateLoadedFromABillPutsThreeGoodsTogetherInANewSplit) {
    auto* form = OpenSplit();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    e.NewLineInOut = -1;
    for (int i = 1; i <= 3; ++i) e.SetLine(e.AddGoods({goods[static_cast<std::size_t>(i)].Id}), "QTY", billmath::Num(double(i)));
    e.NewLineInOut = 1;
    const int made = e.AddGoods({goods[0].Id});
    e.SetLine(made, "QTY", billmath::Num(1.0));
    e.SetLine(made, "PRICE", billmath::Num(25.0));
    e.NewLineInOut = -1;
    const QString name = QStringLiteral("三合一组装");
    ASSERT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  // with no template, the load makes one, under its window a step per bill line
                  QStringList steps;
                  const auto previous = kv::client::TkvProgress::SetHook([&](const kv::client::TkvProgress& p) {
                      steps << QStringLiteral("%1 %2/%3").arg(p.Title()).arg(p.Position()).arg(p.Steps());
                  });
                  d->LoadFromBill();
                  kv::client::TkvProgress::SetHook(previous);
                  EXPECT_EQ(steps.size(), 5) << steps.join(u'|').toStdString();
                  EXPECT_EQ(steps.value(0), QStringLiteral("正在从拆装单生成模板... 0/4"));
                  EXPECT_EQ(steps.value(4), QStringLiteral("正在从拆装单生成模板... 4/4"));
                  EXPECT_FALSE(kv::client::TkvProgress::Active());
                  ASSERT_EQ(d->TemplateGrid()->model()->rowCount(), 1);
                  EXPECT_EQ(d->Before()->rowCount(), 3);
                  EXPECT_EQ(d->After()->rowCount(), 1);
                  // the produced goods goes in on the consumed side too: two lines of it
                  d->BeforeGrid()->setFocus();
                  d->AddGoodsIds({goods[0].Id});
                  EXPECT_EQ(d->Before()->rowCount(), 4);
                  TypeName(d, name);
                  Click(d, "btnSave");
                  EXPECT_EQ(dialogs.LastTip(), QStringLiteral("保存成功!"));
                  Click(d, "btnExit");
              }}),
              1u);
    EXPECT_EQ(StoredLines(name.toStdString()),
              (std::vector<std::string>{Line(goods[0].Id, -1, 1, 0), Line(goods[1].Id, -1, 1, 0), Line(goods[2].Id, -1, 2, 0),
                                        Line(goods[3].Id, -1, 3, 0), Line(goods[0].Id, 1, 1, 25)}));
    // the goods on both sides stays out of this bill: the template is taken without it
    dialogs.answers = {TkvAnswer::No};
    form->Run("actNewBill");
    QCoreApplication::processEvents();
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    e.SetHeader("DESTSTOREHOUSE_ID", kStore);
    ASSERT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  d->BeforeGrid()->setFocus();
                  const auto found = d->Before()->match(d->Before()->index(0, d->Before()->ColumnOf("GOODSCODE")), Qt::DisplayRole,
                                                        QString::fromStdString(goods[0].Code), -1, Qt::MatchExactly);
                  ASSERT_EQ(found.size(), 1);
                  d->BeforeGrid()->setCurrentIndex(found.front());
                  d->DeleteGoods();
                  EXPECT_EQ(d->Before()->rowCount(), 3);
                  d->SetTicked(0, true);
                  d->Multiple()->setValue(2);
                  Click(d, "btnOK");
              }}),
              1u);
    ASSERT_EQ(e.LineCount(), 4) << dialogs.LastTip().toStdString();
    for (int r = 0; r < 4; ++r) {
        const bool produced = e.Line(r, "GOODS_ID").asInt64() == goods[0].Id;
        EXPECT_EQ(e.Line(r, "INOUT").asInt64(), produced ? 1 : -1);
        if (produced) EXPECT_EQ(e.Line(r, "PRICE").asDouble(), 25);
    }
    PostAndReverse(e, {{{goods[1].Id, kStore}, -2}, {{goods[2].Id, kStore}, -4}, {{goods[3].Id, kStore}, -6}, {{goods[0].Id, kStore}, 2}});
    // the deleted line was not saved
    EXPECT_EQ(StoredLines(name.toStdString()).size(), 5u);
}

// What the dialog refuses, each leaving the bill as it was, and what it deletes.
TEST_F(SplitTemplates, RefusalsLeaveTheBillAsItWasAndDeletingGoesToTheServer) {
    auto* form = OpenSplit();
    ASSERT_TRUE(form);
    auto& e = form->Engine();
    // without the before storehouse the dialog does not open
    e.SetHeader("SRCSTOREHOUSE_ID", zd::Value());
    EXPECT_EQ(Templates(form, {}), 0u);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先选择“拆装前仓库”"));
    e.SetHeader("SRCSTOREHOUSE_ID", kStore);
    ASSERT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  Click(d, "btnOK");
                  EXPECT_EQ(dialogs.LastTip(), QStringLiteral("请先添加模板!"));
                  d->AddTemplate();
                  // the save's checks, each with the template as far as it got
                  struct Step {
                      const char* name;
                      std::function<void()> change;
                      QString refusal;
                  };
                  const std::vector<Step> steps{
                      {"no name", [] {}, QStringLiteral("请输入模板名称！")},
                      {"a blank name", [&] { TypeName(d, QStringLiteral("  ")); }, QStringLiteral("请输入模板名称！")},
                      {"no lines", [&] { TypeName(d, QStringLiteral("半成品")); }, QStringLiteral("拆装前明细不能为空！")},
                      {"consumed only", [&] {
                           d->SetDirection(-1);
                           d->AddGoodsIds({goods[0].Id});
                       },
                       QStringLiteral("拆装后明细不能为空！")},
                  };
                  for (const auto& s : steps) {
                      s.change();
                      dialogs.tips.clear();
                      EXPECT_FALSE(d->Save()) << s.name;
                      EXPECT_EQ(dialogs.LastTip(), s.refusal) << s.name;
                  }
                  EXPECT_EQ(One("SELECT COUNT(*) FROM SPLITTEMPLETE"), "0");
                  d->SetDirection(1);
                  d->AddGoodsIds({goods[1].Id, goods[2].Id});
                  // "删除全部" empties the template
                  d->DeleteAllGoods();
                  EXPECT_EQ(d->Before()->rowCount() + d->After()->rowCount(), 0);
                  d->SetDirection(-1);
                  d->AddGoodsIds({goods[0].Id});
                  d->SetDirection(1);
                  d->AddGoodsIds({goods[1].Id});
                  // the server refuses a clerk whose right was taken meanwhile: nothing is lost
                  SetPermit(kClerk, kTemplateScreen, -1);
                  dialogs.tips.clear();
                  EXPECT_FALSE(d->Save());
                  EXPECT_EQ(dialogs.LastTip(), QStringLiteral("您没有“拆装模板”的使用权限！"));
                  EXPECT_TRUE(d->Pending());
                  SetPermit(kClerk, kTemplateScreen, 1);
                  EXPECT_TRUE(d->Save());
                  EXPECT_FALSE(d->Pending());
                  EXPECT_EQ(StoredLines("半成品"), (std::vector<std::string>{Line(goods[0].Id, -1, 1, 0), Line(goods[1].Id, 1, 1, 0)}));
                  // a second template; the first deleted after the question, with its lines
                  d->AddTemplate();
                  TypeName(d, QStringLiteral("备用"));
                  d->SetDirection(-1);
                  d->AddGoodsIds({goods[2].Id});
                  d->SetDirection(1);
                  d->AddGoodsIds({goods[3].Id});
                  ASSERT_TRUE(d->Save());
                  d->ShowTemplate(RowOf(d, QStringLiteral("半成品")));
                  dialogs.answers = {TkvAnswer::Cancel};
                  d->DeleteTemplate();
                  EXPECT_EQ(One("SELECT COUNT(*) FROM SPLITTEMPLETE"), "2");
                  d->ShowTemplate(RowOf(d, QStringLiteral("半成品")));
                  d->DeleteTemplate();
                  EXPECT_EQ(dialogs.LastTip(), QStringLiteral("拆装模板已删除。"));
                  EXPECT_EQ(dialogs.questions.filter(QStringLiteral("确认删除选中的拆装模板吗？")).size(), 2);
                  EXPECT_EQ(One("SELECT LIST(NAME_) FROM SPLITTEMPLETE"), "备用");
                  EXPECT_EQ(One("SELECT COUNT(*) FROM SPLITTEMPLETEDETAIL"), "2");
                  EXPECT_EQ(d->TemplateGrid()->model()->rowCount(), 1);
                  EXPECT_EQ(d->NameEdit()->text(), QStringLiteral("备用"));
                  // ticked and left with exit: nothing taken, the tick not kept
                  d->SetTicked(0, true);
                  Click(d, "btnExit");
              }}),
              1u);
    EXPECT_EQ(e.LineCount(), 0);
    ASSERT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  EXPECT_FALSE(d->Ticked(0));
                  Click(d, "btnExit");
              }}),
              1u);
    // a posted split takes no template
    e.NewLineInOut = -1;
    e.AddGoods({goods[0].Id});
    e.NewLineInOut = 1;
    e.AddGoods({goods[1].Id});
    e.SetLine(1, "PRICE", billmath::Num(3.0));
    e.SaveBill();
    e.PostBill();
    ASSERT_EQ(e.State(), TkvBillState::Posted);
    QCoreApplication::processEvents();
    ASSERT_EQ(Templates(form, {[&](QWidget* top) {
                  auto* d = Dialog(top);
                  ASSERT_TRUE(d);
                  EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("btnOK"))->isEnabled());
                  Click(d, "btnExit");
              }}),
              1u);
    EXPECT_EQ(e.LineCount(), 2);
}

// Without the right on "拆装模板" the dialog does not open.
TEST_F(SplitTemplates, AClerkWithoutTheRightCannotOpenTheTemplates) {
    SetPermit(kClerk, kTemplateScreen, -1);
    LoginAs("10101", "123456");
    auto* form = OpenSplit();
    ASSERT_TRUE(form);
    EXPECT_EQ(Templates(form, {}), 0u);
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("您没有使用“拆装模板”的权限！"));
}

} // namespace
