/*
 * Builds a two-column pick list over a caller's dataset, either preset prices or discount rates,
 * and hands back one number. The mode selects a row of constants that drives the titles, fields
 * and column style. Confirming runs Choose, which reads the value from the dataset itself, so the
 * dataset must outlive the dialog.
 */
#include "fuSelectPriceAndDisc.hpp"

#include "duUI.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/DataTable.hpp"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

namespace kv::sysmodule {

using namespace kv::client;

namespace {

struct ModeRow {
    TkvPickMode mode;
    const char* caption;
    const char* idField;
    const char* idTitle;
    const char* valueField;
    const char* valueTitle;
    const char* style;
    const char* empty;
};

constexpr ModeRow kModes[] = {
    {TkvPickMode::Price, "商品价格选择", "PriceId", "价格名称", "Price", "价格", "StylePrice", "没有价格可以选择！"},
    {TkvPickMode::Discount, "商品折扣率选择", "DiscId", "折扣名称", "DiscRate", "折扣率(%)", "StyleRate", "没有折扣可以选择！"},
};

// Indexes by position without consulting the mode field, so the order of kModes must stay Price,
// then Discount.
const ModeRow& Row(TkvPickMode mode) { return mode == TkvPickMode::Price ? kModes[0] : kModes[1]; }

} // namespace

TfmSelectPriceAndDisc::TfmSelectPriceAndDisc(TkvPickMode mode, TkvDataTable& rows, TkvDataTable* names, const TdmUI& ui,
                                             QWidget* parent)
    : TkvPickDialog(parent, QStringLiteral("确定"), QStringLiteral("退出")), mode_(mode), rows_(rows) {
    const ModeRow& m = Row(mode);
    setWindowTitle(QString::fromUtf8(m.caption));
    resize(420, 300);
    Grid = MakeReadOnlyGrid(this);
    auto* model = new TkvDatasetModel(rows.Data(), QStringList{m.idField, m.valueField},
                                      QStringList{QString::fromUtf8(m.idTitle), QString::fromUtf8(m.valueTitle)}, Grid);
    // Column 0 holds list ids; the lookup table supplies the names shown instead.
    model->SetLookupColumn(0, names);
    Grid->setModel(model);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui.SetColumnEditingStyle(Grid, 1, QString::fromLatin1(m.style));
    if (model->rowCount() > 0) Grid->setCurrentIndex(model->index(0, 0));
    btnOK = OkButton();
    btnExit = CancelButton();
    SetRows(Grid, [this] { return Choose(); });
}

void TfmSelectPriceAndDisc::OK() { Pick(); }

// Returning false leaves chosen_ untouched, at -1 if nothing was picked before.
bool TfmSelectPriceAndDisc::Choose() {
    const ModeRow& m = Row(mode_);
    auto& data = rows_.Data();
    if (data.recordCount() == 0) {
        ShowTip(QString::fromUtf8(m.empty));
        return false;
    }
    // The grid row doubles as the visible-row index, so a sorting proxy between them would pick
    // the wrong record. Without a current cell the first row counts.
    const int row = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : 0;
    const int field = data.fieldIndex(m.valueField);
    const auto& v = data.visibleRow(static_cast<std::size_t>(row)).values.at(static_cast<std::size_t>(field));
    // A null value yields 0, the same as a stored zero.
    chosen_ = v.isNull() ? 0 : v.asDouble();
    return true;
}

} // namespace kv::sysmodule
