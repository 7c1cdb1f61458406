/*
 * Shows one bill's lines in two grids: each grid's model filters the same engine lines by INOUT,
 * so nothing is copied between them. The constructor builds the lower grid from the upper one's
 * columns, lays both out with labels and footers and hands the lower one to the form. Afterwards
 * the grid that takes the focus sets engine_.NewLineInOut, the one piece of state that links
 * focus, added lines and CurrentLine. BillShown must run for a newly shown bill, as it refreshes
 * the lower rows and the selection mode. The derived classes give the directions, the column
 * differences and the rule for choosing several lines.
 */
#include "SplitGrids.hpp"

#include "kv/client/Actions.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/GridDisplay.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>

namespace kv::billactions {

using namespace kv::client;

namespace {
// A line without a direction gives 0, which is neither side's number, so the filters below place
// it in the upper grid.
int InOutOf(TkvBillActionHandler& e, int line) {
    const auto& v = e.Line(line, "INOUT");
    return v.isNull() ? 0 : static_cast<int>(v.asInt64());
}
} // namespace

// The argument is moved into sides_ here, so the body has to read sides_; `sides` is already
// emptied.
TkvTwoSidedGrids::TkvTwoSidedGrids(TfmBillWithGoodsActionForm& form, Sides sides)
    : form_(form), engine_(form.Engine()), sides_(std::move(sides)) {
    auto* upper = form_.GetDetailGrid();
    auto* upperLines = form_.Lines();
    const int up = sides_.Upper, low = sides_.Lower;
    // The upper grid takes whatever is not the lower side's, so no line falls between the two.
    // With low = 1, lines of −1 and 0 show above and lines of 1 below.
    upperLines->LineFilter = [this, low](int line) { return InOutOf(engine_, line) != low; };
    upperLines->NewLineInOut = up;
    // Until a grid has taken the focus, new lines belong to the upper side.
    engine_.NewLineInOut = up;
    std::vector<TkvBillColumn> columns;
    for (int c = 0; c < upperLines->columnCount(); ++c) {
        // A copy: what LowerColumn changes must not reach the upper grid's own column.
        auto column = upperLines->Column(c);
        if (sides_.LowerColumn) sides_.LowerColumn(column);
        columns.push_back(column);
    }
    auto* host = upper->parentWidget();
    lower_ = new TkvBillGrid(host);
    lower_->setObjectName(QStringLiteral("cxGrid1"));
    lowerLines_ = new TkvBillLinesModel(engine_, columns, lower_);
    lowerLines_->LineFilter = [this, low](int line) { return InOutOf(engine_, line) == low; };
    lowerLines_->NewLineInOut = low;
    // An error without text is passed over, so no empty tip pops up.
    lowerLines_->OnError = [](const TkvBillError& e) {
        if (!QString::fromUtf8(e.what()).isEmpty()) ShowTip(QString::fromUtf8(e.what()));
    };
    lower_->setModel(lowerLines_);
    lower_->setEditTriggers(upper->editTriggers());
    lower_->setSelectionBehavior(QAbstractItemView::SelectItems);
    lower_->verticalHeader()->setDefaultSectionSize(24);
    form_.InstallEditors(lower_, lowerLines_, [this](int row, const QString& text) { PickLower(row, text); });
    FitColumnsToContent(lower_);
    // each grid with its label above and its footer below, the two of one height
    auto* footer = new QLabel(host);
    footer->setObjectName(QStringLiteral("lblLowerFooter"));
    if (auto* column = qobject_cast<QVBoxLayout*>(host->layout())) {
        // The form's footer is taken out first, so that `at` is counted without it and it can go
        // back in directly under the upper grid. With the upper grid at 2 the order becomes: label
        // 2, upper grid 3, its footer 4, lower label 5, lower grid 6, lower footer 7.
        column->removeWidget(form_.Footer());
        const int at = column->indexOf(upper);
        column->setStretchFactor(upper, 1);
        auto* before = new QLabel(QString::fromUtf8(sides_.UpperLabel), host);
        before->setObjectName(QStringLiteral("lblUpper"));
        column->insertWidget(at, before);
        column->insertWidget(at + 2, form_.Footer());
        auto* after = new QLabel(QString::fromUtf8(sides_.LowerLabel), host);
        after->setObjectName(QStringLiteral("lblLower"));
        column->insertWidget(at + 3, after);
        column->insertWidget(at + 4, lower_, 1);
        column->insertWidget(at + 5, footer);
    }
    form_.AddLineGrid(lower_, lowerLines_, footer, sides_.LowerDeletesChosen);
    // the grid the clerk works in decides the direction of the lines he adds
    upper->installEventFilter(this);
    lower_->installEventFilter(this);
}

// Only notes the focus and lets the event go on. Focus moving to a button or a dialog changes
// nothing, so a command started there still finds the side last worked in.
bool TkvTwoSidedGrids::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) engine_.NewLineInOut = watched == lower_ ? sides_.Lower : sides_.Upper;
    return QObject::eventFilter(watched, event);
}

void TkvTwoSidedGrids::AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) {
    // The former Enabled is captured by value, because c.Enabled itself is being replaced and
    // would otherwise call itself. The command must therefore come with an Enabled of its own.
    for (auto& c : commands)
        if (qstrcmp(c.Name, "actDeleteRecord") == 0)
            c.Enabled = [this, enabled = c.Enabled] { return form_.HasPermit(ptModify) && enabled(); };
}

void TkvTwoSidedGrids::BillShown() {
    lowerLines_->Refresh();
    const auto mode = ChoosesSeveral() ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    // With the mode unchanged the selection is left as the clerk made it.
    if (lower_->selectionMode() == mode) return;
    lower_->setSelectionMode(mode);
    // a choice of several lines left from the draft narrows to the current one
    if (mode == QAbstractItemView::SingleSelection && lower_->selectionModel()->selectedIndexes().size() > 1)
        lower_->selectionModel()->select(lower_->currentIndex(), QItemSelectionModel::ClearAndSelect);
}

// The text typed in a lower cell is a search for goods, not a value: the edit is dropped, the
// selector opens with the trimmed text, and what is chosen there becomes lines of the lower side.
void TkvTwoSidedGrids::PickLower(int row, const QString& text) {
    lower_->CancelEdit();
    if (!engine_.Editable() || !engine_.CanModifyBill()) return;
    const auto ids = SelectGoods(lowerLines_->GoodsSelectorRequest(text.trimmed(), row), &form_);
    if (ids.empty()) return;
    RunCommand([&] {
        // The selector was open in between and the focus may have moved, so the direction is set
        // again right before the lines are added.
        engine_.NewLineInOut = sides_.Lower;
        // A row past the last line is passed as −1: with three lines, row 1 goes through as it is
        // and row 3 becomes −1.
        engine_.AddGoods(ids, row < engine_.LineCount() ? row : -1);
    });
}

TkvSplitGrids::TkvSplitGrids(TfmBillWithGoodsActionForm& form)
    : TkvTwoSidedGrids(form, {.Upper = -1,
                              .Lower = 1,
                              .UpperLabel = "拆装前:",
                              .LowerLabel = "拆装后:",
                              .LowerDeletesChosen = true,
                              // the produced side: its storehouse and its price
                              .LowerColumn = [](TkvBillColumn& column) {
                                  const QString field = QString::fromLatin1(column.Field);
                                  // Only the field changes, so the same column position shows and
                                  // edits the other storehouse of the line.
                                  if (field == QLatin1String("SRCSTOREHOUSE_ID")) column.Field = "DESTSTOREHOUSE_ID";
                                  if (field == QLatin1String("PRICE")) column.Visible = true;
                                  if (field == QLatin1String("COSTPRICE")) column.Visible = false;
                              }}) {}

// The exchange side shows its own price caption; both sides keep each line's storehouse.
TkvExchangeGrids::TkvExchangeGrids(TfmBillWithGoodsActionForm& form)
    : TkvTwoSidedGrids(form, {.Upper = 1,
                              .Lower = -1,
                              .UpperLabel = "退货明细",
                              .LowerLabel = "换货明细",
                              .LowerColumn = [](TkvBillColumn& column) {
                                  if (QString::fromLatin1(column.Field) == QLatin1String("PRICE")) column.Caption = QStringLiteral("换货单价");
                              }}) {}

bool TkvExchangeGrids::ChoosesSeveral() const { return engine_.Editable() && engine_.CanModifyBill(); }

bool TkvSplitGrids::ChoosesSeveral() const { return engine_.Status() == 0; }

void TkvSplitGrids::AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) {
    // The base class wraps the delete command first; the commands added after it carry their own
    // conditions. Their names must match those AddButtons asks for.
    TkvTwoSidedGrids::AddCommands(commands);
    commands.push_back({"actRefreshCost", QStringLiteral("刷新成本"), {},
                        [this] {
                            RunCommand([&] {
                                TkvWaitCursor wait;
                                engine_.RefreshSplitCosts();
                            });
                        },
                        [this] { return engine_.State() != TkvBillState::Empty && engine_.Editable() && engine_.Status() == 0; }});
    commands.push_back({"actTemplate", QStringLiteral("拆装模板"), {}, [this] { OpenTemplates(); },
                        [this] { return engine_.State() != TkvBillState::Empty; }});
}

void TkvSplitGrids::AddButtons() {
    form_.AddActionButton(form_.CommandAction("actRefreshCost"), true);
    form_.AddActionButton(form_.CommandAction("actTemplate"), true);
}

// The literal 1 is the Lower direction given in the constructor; the two must change together.
int TkvSplitGrids::CurrentLine() const {
    auto* grid = engine_.NewLineInOut == 1 ? LowerGrid() : form_.GetDetailGrid();
    auto* lines = engine_.NewLineInOut == 1 ? Lower() : form_.Lines();
    const auto i = grid->currentIndex();
    const int line = i.isValid() ? lines->EngineRow(i.row()) : -1;
    return line >= 0 && line < engine_.LineCount() ? line : -1;
}

// The templates are a screen of their own, with a right of their own ("拆装模板").
void TkvSplitGrids::OpenTemplates() {
    // Empty, zero and negative ids all count as no storehouse chosen.
    const auto& from = engine_.Header("SRCSTOREHOUSE_ID");
    if (from.isNull() || from.asInt64() <= 0) return ShowTip(QStringLiteral("请先选择“拆装前仓库”"));
    ActionController().ExecuteAction(QStringLiteral("拆装模板"));
    // The templates may have filled in lines, so the lower grid reads its rows anew on return.
    Lower()->Refresh();
}

} // namespace kv::billactions
