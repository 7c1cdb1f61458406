/*
 * Modal dialog that looks goods up on the server and returns the ids of the rows picked. Search
 * reads the answer into rows_ and shows it through a new TkvDatasetModel in grid_; Chosen goes the
 * other way, from the selected grid rows to their GOODS_ID in rows_. The two therefore have to
 * change together, since a grid row number means something only for the dataset its model was made
 * on. SelectGoods runs the dialog and reads the choice once it was accepted.
 */
#include "kv/client/GoodsSelector.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/DatasetModel.hpp"
#include "kv/client/Framework.hpp"
#include "kv/client/GridDisplay.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::client {

namespace data = zembra::data;

TkvGoodsSelector::TkvGoodsSelector(TkvGoodsSelectorRequest request, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), rows_(std::make_unique<data::Dataset>("GOODS")) {
    setObjectName(QStringLiteral("TfmGoodsSelector"));
    setWindowTitle(QStringLiteral("选择商品"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edSearch"));
    search_->setPlaceholderText(QStringLiteral("编码、名称、拼音码或条形码"));
    auto* find = new QPushButton(QStringLiteral("查询"), this);
    find->setObjectName(QStringLiteral("btnSearch"));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // it; in the search box and the grid Enter belongs to eventFilter.
    find->setAutoDefault(false);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("查找商品："), this));
    top->addWidget(search_, 1);
    top->addWidget(find);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("GoodsGrid"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(request_.MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->horizontalHeader()->setStretchLastSection(true);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblCount"));

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setAutoDefault(false);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(count_, 1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);
    layout->addLayout(bottom);

    connect(find, &QPushButton::clicked, this, [this] { Search(search_->text()); });
    // With nothing chosen the button does nothing and the dialog stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!Chosen().empty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(grid_, &QTableView::doubleClicked, this, [this] {
        if (!Chosen().empty()) accept();
    });
    // One filter serves both widgets and tells them apart by the watched object.
    search_->installEventFilter(this);
    grid_->installEventFilter(this);
    resize(720, 420);
    search_->setText(request_.SearchText);
    // Has to stay last, as Search fills the grid and the count label made above. With blank text
    // the dialog opens without a model, which RowCount and Chosen allow for.
    if (!request_.SearchText.trimmed().isEmpty()) Search(request_.SearchText);
}

TkvGoodsSelector::~TkvGoodsSelector() = default;

int TkvGoodsSelector::RowCount() const { return model_ ? model_->rowCount() : 0; }

void TkvGoodsSelector::Search(const QString& text) {
    const std::string t = text.trimmed().toStdString();
    auto& lookup = ServiceProxy().GetLookupService();
    try {
        const auto stream = request_.OnlyBaseGoods ? lookup.GetBaseGoodsByName(t, true, request_.StorehouseId, false)
                                                   : lookup.GetGoodsByName(t, true, request_.StorehouseId, false);
        auto sets = data::readDatasets(stream);
        if (sets.empty()) return;
        // The old model was made on *rows_, so it is given up before the dataset is overwritten.
        // deleteLater puts its end off until the event loop runs again, when the grid normally has
        // its new model.
        if (model_) model_->deleteLater();
        model_ = nullptr;
        *rows_ = std::move(sets.front());
        // Of three goods with STOPED null, 0 and 1 the first two stay in the list. A dataset
        // without the field is shown whole.
        if (rows_->fieldIndex("STOPED") >= 0) rows_->setFilter("STOPED IS NULL OR STOPED = 0");
        rows_->setFiltered(rows_->fieldIndex("STOPED") >= 0);
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return;
    }
    model_ = new TkvDatasetModel(*rows_,
                                 {QStringLiteral("CODE_"), QStringLiteral("NAME_"), QStringLiteral("UNIT"), QStringLiteral("SPECIAL"),
                                  QStringLiteral("BARCODE"), QStringLiteral("STOCKQTY"), QStringLiteral("AREA")},
                                 {QStringLiteral("商品编码"), QStringLiteral("商品名称"), QStringLiteral("单位"), QStringLiteral("规格"),
                                  QStringLiteral("条形码"), QStringLiteral("库存数量"), QStringLiteral("产地")},
                                 grid_);
    grid_->setModel(model_);
    FitColumnsToContent(grid_);
    count_->setText(QStringLiteral("共找到%1种商品").arg(model_->rowCount()));
    // The first row is selected at once, so that Enter or the OK button takes it without another
    // key. eventFilter counts on this when a search finds a single goods.
    if (model_->rowCount() > 0) grid_->selectRow(0);
}

// Returns the ids from the top of the grid down, whatever order the rows were clicked in; empty
// before the first search or when the dataset has no GOODS_ID.
std::vector<std::int64_t> TkvGoodsSelector::Chosen() const {
    std::vector<std::int64_t> out;
    if (!model_ || !grid_->selectionModel()) return out;
    std::vector<int> rows;
    for (const auto& index : grid_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Without a selection the row that holds the cursor counts as chosen.
    if (rows.empty() && grid_->currentIndex().isValid()) rows.push_back(grid_->currentIndex().row());
    // selectedRows follows the selection, not the grid: rows clicked as 4, 1, 3 are returned as 1,
    // 3, 4.
    std::sort(rows.begin(), rows.end());
    const int id = rows_->fieldIndex("GOODS_ID");
    if (id < 0) return out;
    for (int r : rows) {
        // Grid rows count only the records that pass the filter, hence visibleRow: if the second
        // of three records is stopped, grid row 1 is the third record. A row whose id is null is
        // left out.
        const auto& v = rows_->visibleRow(static_cast<std::size_t>(r)).values.at(static_cast<std::size_t>(id));
        if (!v.isNull()) out.push_back(v.asInt64());
    }
    return out;
}

// Enter in the search box searches (a scanner's bar code found alone is taken at once); the arrow
// keys move into the list; Enter in the list takes the chosen goods.
bool TkvGoodsSelector::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == search_) {
        if (enter) {
            Search(search_->text());
            // Search has selected the single row, so Chosen returns it after accept. Several rows
            // move the focus to the list, and none leaves it in the box for another try.
            if (RowCount() == 1) accept();
            else if (RowCount() > 1) grid_->setFocus();
            // Swallows the key, or the dialog would go on to handle the same Enter itself.
            return true;
        }
        if (key == Qt::Key_Down && RowCount() > 0) {
            grid_->setFocus();
            return true;
        }
    } else if (watched == grid_ && enter) {
        if (!Chosen().empty()) accept();
        // Enter is swallowed even when nothing is chosen, so it cannot reach the dialog's own
        // handling.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<std::int64_t> SelectGoods(const TkvGoodsSelectorRequest& request, QWidget* parent) {
    TkvGoodsSelector selector(request, parent ? parent : Framework().MainWidget());
    if (selector.exec() != QDialog::Accepted) return {};
    // The selection is read while the selector still exists, as it lives in the grid; cancelling
    // gives an empty list.
    return selector.Chosen();
}

} // namespace kv::client
