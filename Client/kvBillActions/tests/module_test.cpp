// The module's registrations: the rows in their order as data, only the built screens registered,
// and each bill screen's commands on keys of their own with the dead ones hidden, all of them on a
// tool bar that shows whole on a 1024-pixel screen.
#include "BillFixture.hpp"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <set>

namespace {

using namespace kvbilltest;

TEST(BillActionRows, TheRowsKeepTheirOrderAndEachCaptionAndIdIsOneRows) {
    std::set<std::int64_t> ids;
    std::set<QString> captions;
    for (const auto& row : kBillActionRows) {
        ids.insert(row.ActionId);
        captions.insert(QString::fromUtf8(row.Caption));
    }
    EXPECT_EQ(ids.size(), std::size(kBillActionRows));
    EXPECT_EQ(captions.size(), std::size(kBillActionRows));
    // a row's registration position is its place in the table, counted from 1
    const struct {
        int position;
        const char* caption;
        std::int64_t id;
        const char* code;
    } samples[] = {{1, "采购入库单", 0x5A7D446001049F8C, "Purchase"},
                   {3, "销售出库单", 0x14EFB33201049FD0, "Sale"},
                   {22, "付款单", 0x4885BDAF010EC2E0, "Pay"},
                   {46, "价格/折扣优先级设置", 0x5EA80EA400C7974C, ""},
                   {47, "销售退换货单", 0x098285A900D3D028, "SaleAndReturn"}};
    for (const auto& s : samples) {
        const auto& row = kBillActionRows[s.position - 1];
        EXPECT_STREQ(row.Caption, s.caption);
        EXPECT_EQ(row.ActionId, s.id);
        EXPECT_STREQ(row.BillTypeCode, s.code);
    }
}

class BillModule : public BillClient {
protected:
    // The screen of a bill type, opened as the menu opens it.
    TfmBillWithGoodsActionForm* OpenForm(const char* caption) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = dynamic_cast<TkvBillAction*>(ActionController().OpenAction(QString::fromUtf8(caption)));
        return action ? action->BillForm() : nullptr;
    }
};

TEST_F(BillModule, EveryRowsScreenIsRegisteredInTheRowsOrder) {
    std::vector<QString> registered;
    for (const auto& a : ActionRepository().GetFullActionList())
        for (const auto& row : kBillActionRows)
            if (a.Caption == QString::fromUtf8(row.Caption)) registered.push_back(a.Caption);
    // every row's screen is built now: each row is registered, in the rows' order
    std::vector<QString> expected;
    for (const auto& row : kBillActionRows) expected.push_back(QString::fromUtf8(row.Caption));
    EXPECT_EQ(registered, expected);
    const auto* sale = ActionRepository().FindAction(QStringLiteral("销售出库单"));
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->BillTypeCode, QStringLiteral("Sale"));
    EXPECT_TRUE(sale->GoodsBill);
    EXPECT_EQ(sale->ActionType, 3);
    EXPECT_EQ(sale->FormClass, QStringLiteral("TfmSale"));
    EXPECT_EQ(module->GetModuleIndex(), 2);
}

TEST_F(BillModule, NoTwoCommandsShareAKeyAndDeadCommandsAreHidden) {
    for (const auto& d : BillDeclarations()) {
        // the stock take's and the split's views change these commands: their own tests follow them
        if (d.Options.CountedLines || d.Options.SplitLines) continue;
        const QByteArray name = d.Caption.toUtf8();
        const char* caption = name.constData();
        SCOPED_TRACE(caption);
        auto* form = OpenForm(caption);
        ASSERT_TRUE(form);
        std::map<QString, QString> keys;
        for (auto* a : form->findChildren<QAction*>()) {
            if (a->shortcut().isEmpty()) continue;
            const QString key = a->shortcut().toString();
            EXPECT_FALSE(keys.count(key)) << key.toStdString() << ": " << keys[key].toStdString() << " and " << a->text().toStdString();
            keys[key] = a->text();
        }
        EXPECT_EQ(keys[QStringLiteral("Ctrl+A")], QStringLiteral("审核"));
        EXPECT_EQ(keys[QStringLiteral("Ctrl+D")], QStringLiteral("增加明细[&A]"));
        for (const auto& c : form->Commands())
            if (c.Hidden) {
                EXPECT_FALSE(c.Action->isVisible()) << c.Name;
                EXPECT_FALSE(c.Action->isEnabled()) << c.Name;
            }
        // a bill type that calls no bill in has no "调单" call of its own
        EXPECT_EQ(form->CommandAction("actRefBill")->isVisible(), !d.Options.RefBillTypes.isEmpty());
        EXPECT_TRUE(form->CommandAction("actPrint")->isVisible());
        ActionController().CloseAction(QString::fromUtf8(caption), false);
    }
}

// On a 1024-pixel screen each bill screen's tool bar shows whole (nothing behind "»"), and every
// live command is on it, on a button or in a button's menu; the line's reports are on the line's
// pop-up menu.
TEST_F(BillModule, EveryLiveCommandIsOnAToolBarThatShowsWholeAt1024) {
    ClientConfig().SequenceEnabled = true;
    for (const auto& d : BillDeclarations()) {
        const QByteArray name = d.Caption.toUtf8();
        const char* caption = name.constData();
        SCOPED_TRACE(caption);
        auto* form = OpenForm(caption);
        ASSERT_TRUE(form);
        form->resize(1024, 768);
        form->show();
        QCoreApplication::processEvents();
        auto* bar = form->ToolBar();
        std::set<QAction*> reachable;
        for (auto* a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;  // a command waiting for its screen
            auto* button = bar->widgetForAction(a);
            ASSERT_TRUE(button);
            EXPECT_TRUE(button->isVisible()) << a->text().toStdString() << " " << button->objectName().toStdString();
            reachable.insert(a);
            if (auto* tool = qobject_cast<QToolButton*>(button)) {
                if (tool->defaultAction()) reachable.insert(tool->defaultAction());
                if (tool->menu())
                    for (auto* entry : tool->menu()->actions()) reachable.insert(entry);
            }
        }
        for (auto* a : form->GetDetailGrid()->actions()) reachable.insert(a);
        // a part's own buttons and grids (the settlement of a receipt or payment)
        for (auto* tool : form->findChildren<QToolButton*>())
            if (tool->parentWidget() != bar && tool->defaultAction() && tool->isVisibleTo(form)) reachable.insert(tool->defaultAction());
        for (auto* grid : form->findChildren<QTableView*>())
            for (auto* a : grid->actions()) reachable.insert(a);
        for (const auto& c : form->Commands())
            if (!c.Hidden) EXPECT_TRUE(reachable.count(c.Action)) << c.Name;
        Screenshot(form, QStringLiteral("kvBillActions-toolbar-%1-1024").arg(form->objectName()));
        ActionController().CloseAction(QString::fromUtf8(caption), false);
    }
}

} // namespace
