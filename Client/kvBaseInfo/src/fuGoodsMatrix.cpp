/*
 * Shows and edits the goods that combine a colour with a size, as a table with colours down the
 * side and sizes across the top. The table model keeps no cells: it reads from and writes to the
 * matrix of the goods editor, showing either a code field or the price of one price list. The page
 * adds the colour and size lists, their catalogue choices and the commands around it. Button
 * commands go through Run, which refreshes the page afterwards, while cell edits go through the
 * models and report by dataChanged. The editor is held by reference in both classes, so it must
 * outlive them.
 */
#include "fuGoodsMatrix.hpp"

#include "kvGoodsInfoEditor.hpp"

#include "kv/client/BaseInfo.hpp"
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"
#include "kv/client/UILook.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::baseinfo {

using namespace kv::client;
namespace zd = zembra::data;

// --- the matrix ---------------------------------------------------------------------------------

TkvGoodsMatrixModel::TkvGoodsMatrixModel(TkvGoodsEditor& editor, QObject* parent) : QAbstractTableModel(parent), editor_(editor) {}

int TkvGoodsMatrixModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gives 0. The count is read afresh from
    // the dataset, so Reset must follow when colours are added or removed, or the views keep the
    // old shape.
    return parent.isValid() ? 0 : static_cast<int>(editor_.Matrix().Colours().recordCount());
}

int TkvGoodsMatrixModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(editor_.Matrix().Sizes().recordCount());
}

QVariant TkvGoodsMatrixModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const auto colour = static_cast<std::size_t>(index.row()), size = static_cast<std::size_t>(index.column());
    // priceId_ decides before field_ is looked at: 0 or more shows that price list, a negative one
    // the code field. The row and column numbers are passed on as the colour and size positions,
    // the same positions headerData uses to name them.
    if (priceId_ >= 0) return editor_.Matrix().CellPrice(colour, size, priceId_);
    return editor_.Matrix().CellText(colour, size, field_);
}

QVariant TkvGoodsMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    auto& m = editor_.Matrix();
    auto& ds = orientation == Qt::Vertical ? m.Colours() : m.Sizes();
    // A section past the end of its dataset gets an empty caption, so visibleRow isn't called
    // beyond the records.
    if (static_cast<std::size_t>(section) >= ds.recordCount()) return {};
    const auto& v = ds.visibleRow(static_cast<std::size_t>(section)).values[ds.requireField(orientation == Qt::Vertical ? "COLORSNAME" : "SIZESNAME")];
    return ValueText(v);
}

Qt::ItemFlags TkvGoodsMatrixModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && editable_) f |= Qt::ItemIsEditable;
    return f;
}

bool TkvGoodsMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !editable_) return false;
    // The write goes to the price or the field by the same test as in data, so an edit lands in
    // what the cell shows. When RunCommand returns false the edit is refused and no dataChanged
    // goes out, so the page's OnChanged isn't called for it.
    if (!RunCommand([&] {
        const auto colour = static_cast<std::size_t>(index.row()), size = static_cast<std::size_t>(index.column());
        if (priceId_ >= 0) editor_.Matrix().SetCellPrice(colour, size, priceId_, value.toString(), editor_.Table());
        else editor_.Matrix().SetCellText(colour, size, field_, value.toString(), editor_.Table());
    })) return false;
    emit dataChanged(index, index);
    return true;
}

void TkvGoodsMatrixModel::ShowField(const char* field) {
    field_ = field;
    // Without this an earlier ShowPrice would still win in data and setData, which test priceId_
    // first.
    priceId_ = -1;
    Reset();
}

void TkvGoodsMatrixModel::ShowPrice(std::int64_t priceId) {
    priceId_ = priceId;
    Reset();
}

// A full reset makes the views ask again for counts, captions and cells, and drops their selection
// and current cell. It emits no dataChanged.
void TkvGoodsMatrixModel::Reset() {
    beginResetModel();
    endResetModel();
}

// --- the page -----------------------------------------------------------------------------------

namespace {

QTableView* NewList(const char* name, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

QPushButton* NewButton(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A catalogue's names in a combo box, each with its id.
void FillCatalogue(QComboBox* combo, zd::Dataset& catalogue) {
    // The choice is remembered by id and not by position, since clearing the list loses it and the
    // catalogue may come back in another order. If the id is gone, or nothing was chosen, the
    // first entry stays current; an empty catalogue leaves no choice.
    const QVariant chosen = combo->currentData();
    combo->clear();
    for (std::size_t r = 0; r < catalogue.recordCount(); ++r) {
        const auto& row = catalogue.visibleRow(r).values;
        combo->addItem(ValueText(row[catalogue.requireField("NAME_")]) + QStringLiteral("  (") +
                           ValueText(row[catalogue.requireField("BARCODE")]) + QLatin1Char(')'),
                       QVariant::fromValue<qlonglong>(row[catalogue.requireField("ID_")].asInt64()));
    }
    if (const int at = combo->findData(chosen); at >= 0) combo->setCurrentIndex(at);
}

} // namespace

TfmGoodsMatrixPage::TfmGoodsMatrixPage(TkvGoodsEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("tsColorSize"));
    auto* layout = new QHBoxLayout(this);
    auto* members = new QVBoxLayout;
    members->setSpacing(4);
    // a colour (size) list: its catalogue choice and commands on one line, the list below
    const auto memberBox = [&](const char* title, QComboBox*& combo, QPushButton*& add, QPushButton*& remove, QTableView*& grid,
                               const char* kind) {
        auto* l = new QGridLayout;
        l->setContentsMargins(0, 0, 0, 0);
        l->setVerticalSpacing(2);
        combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("cb") + QString::fromLatin1(kind));
        add = NewButton((std::string("btnAdd") + kind).c_str(), "添加", this);
        remove = NewButton((std::string("btnDelete") + kind).c_str(), "删除", this);
        grid = NewList((std::string("cv") + kind + "s").c_str(), this);
        l->addWidget(new QLabel(QString::fromUtf8(title), this), 0, 0);
        l->addWidget(combo, 0, 1);
        l->addWidget(add, 0, 2);
        l->addWidget(remove, 0, 3);
        l->addWidget(grid, 1, 0, 1, 4);
        l->setColumnStretch(1, 1);
        l->setRowStretch(1, 1);
        members->addLayout(l, 1);
    };
    memberBox("颜色", cbColor, btnAddColor, btnDeleteColor, cvColors, "Color");
    memberBox("尺码", cbSize, btnAddSize, btnDeleteSize, cvSizes, "Size");
    layout->addLayout(members, 2);

    auto* matrixBox = new QGroupBox(QStringLiteral("颜色尺码商品"), this);
    auto* ml = new QVBoxLayout(matrixBox);
    auto* bar = new QHBoxLayout;
    btnMakeGoods = NewButton("btnMakeGoods", "生成颜色尺码商品", matrixBox);
    cbMatrixField = new QComboBox(matrixBox);
    cbMatrixField->setObjectName(QStringLiteral("cbMatrixField"));
    cbMatrixField->addItem(QStringLiteral("条形码"), QStringLiteral("BARCODE"));
    cbMatrixField->addItem(QStringLiteral("编码"), QStringLiteral("CODE_"));
    bar->addWidget(btnMakeGoods);
    bar->addStretch();
    bar->addWidget(new QLabel(QStringLiteral("表格显示"), matrixBox));
    bar->addWidget(cbMatrixField);
    ml->addLayout(bar);
    cvMatrix = new QTableView(matrixBox);
    cvMatrix->setObjectName(QStringLiteral("cvMatrix"));
    cvMatrix->verticalHeader()->setDefaultSectionSize(22);
    KeepRowCaptions(cvMatrix);  // the colours name its rows
    cvMatrix->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ml->addWidget(cvMatrix, 1);
    auto* hint = new QLabel(QStringLiteral("注：每个颜色与尺码的组合是一个独立的商品，有自己的编码、条形码和预设售价；双击格子可修改"), matrixBox);
    hint->setWordWrap(true);
    ml->addWidget(hint);
    // Stretch 5 against 2 for the colour and size lists: of 700 pixels to share, the matrix gets
    // about 500.
    layout->addWidget(matrixBox, 5);

    auto& m = editor_.Matrix();
    colours_ = new TkvGridModel(m.Colours(), {{"clColorName", "颜色", "COLORSNAME", TkvColumnEditor::Text, nullptr, false, true},
                                              {"clColorBarcode", "条码段", "COLORSBARCODE"}},
                                this);
    sizes_ = new TkvGridModel(m.Sizes(), {{"clSizeName", "尺码", "SIZESNAME", TkvColumnEditor::Text, nullptr, false, true},
                                          {"clSizeBarcode", "条码段", "SIZESBARCODE"}},
                              this);
    // An edit in either list also stamps the MD_ field of the dataset with the current time.
    for (auto* model : {colours_, sizes_}) model->OnFieldChange = [](zd::Dataset& ds, const QString&) { ds.setValue("MD_", NowStamp()); };
    cvColors->setModel(colours_);
    cvSizes->setModel(sizes_);
    matrix_ = new TkvGoodsMatrixModel(editor_, this);
    cvMatrix->setModel(matrix_);

    // An empty combo box gives -1 in place of an id, and a list with no current row gives row -1.
    // The handlers below copy both helpers, since they run long after this constructor has
    // returned.
    const auto chosen = [](QComboBox* combo) { return combo->currentIndex() < 0 ? -1 : combo->currentData().toLongLong(); };
    const auto current = [](QTableView* grid) { return grid->currentIndex().row(); };
    connect(btnAddColor, &QPushButton::clicked, this, [=, this] {
        Run([&] { editor_.Matrix().AddColour(editor_.GoodsId(), chosen(cbColor)); });
    });
    connect(btnAddSize, &QPushButton::clicked, this, [=, this] {
        Run([&] { editor_.Matrix().AddSize(editor_.GoodsId(), chosen(cbSize)); });
    });
    connect(btnDeleteColor, &QPushButton::clicked, this, [=, this] {
        const int row = current(cvColors);
        // With no current row there is no question and nothing is removed. The list's row number
        // goes straight to RemoveColour, so the list has to show the colours in the dataset's own
        // order.
        if (row >= 0 && Ask(QStringLiteral("删除颜色将同时删除它的颜色尺码商品，确认删除吗？")))
            Run([&] { editor_.Matrix().RemoveColour(static_cast<std::size_t>(row)); });
    });
    connect(btnDeleteSize, &QPushButton::clicked, this, [=, this] {
        const int row = current(cvSizes);
        if (row >= 0 && Ask(QStringLiteral("删除尺码将同时删除它的颜色尺码商品，确认删除吗？")))
            Run([&] { editor_.Matrix().RemoveSize(static_cast<std::size_t>(row)); });
    });
    connect(btnMakeGoods, &QPushButton::clicked, this, [this] {
        Run([&] {
            auto& goods = editor_.Table();
            // A pending edit of the goods is posted first, so that MakeCells starts from a table
            // in browse mode.
            if (goods.mode() != zd::EditMode::Browse) goods.post();
            if (editor_.Matrix().MakeCells(goods) == 0) ShowTip(QStringLiteral("每个颜色与尺码都已有商品。"));
        });
    });
    connect(cbMatrixField, &QComboBox::currentIndexChanged, this, [this] {
        // a field by its name, a price list by its id
        const QVariant shown = cbMatrixField->currentData();
        // The type of the entry's data tells the two kinds apart: the fixed entries carry a
        // string, the price lists added by Refresh a qlonglong. So "CODE_" leads to ShowField and
        // an id of 7 to ShowPrice(7). Storing the ids as another integer type would send them to
        // ShowField as BARCODE.
        if (shown.typeId() == QMetaType::LongLong) matrix_->ShowPrice(shown.toLongLong());
        else matrix_->ShowField(shown.toString() == QLatin1String("CODE_") ? "CODE_" : "BARCODE");
    });
    // An edit in one of the three models can change the width the matrix needs and has to be
    // reported. Resetting the matrix doesn't come through here, which is why Run calls OnChanged
    // itself.
    for (auto* model : {static_cast<QAbstractItemModel*>(colours_), static_cast<QAbstractItemModel*>(sizes_),
                        static_cast<QAbstractItemModel*>(matrix_)})
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            cvMatrix->resizeColumnsToContents();
            if (OnChanged) OnChanged();
        });
}

void TfmGoodsMatrixPage::Run(const std::function<void()>& work) {
    // The result isn't looked at: the page is refreshed and OnChanged called even when the command
    // failed, so the lists show whatever state the datasets are in. OnChanged may be unset.
    RunCommand(work);
    Refresh();
    if (OnChanged) OnChanged();
}

void TfmGoodsMatrixPage::Refresh() {
    // the codes, then a line for each price list
    const QVariant shown = cbMatrixField->currentData();
    {
        // Taking out and adding entries moves the current index, and each move would switch the
        // matrix. The blocker ends with this block, before the signal is sent by hand below.
        const QSignalBlocker quiet(cbMatrixField);
        while (cbMatrixField->count() > 2) cbMatrixField->removeItem(2);
        // The first two entries are the fixed code fields and stay; the price lists behind them
        // are rebuilt from the editor's price grid.
        auto& names = editor_.PriceGrid();
        for (std::size_t r = 0; r < names.recordCount(); ++r) {
            const auto& row = names.visibleRow(r).values;
            cbMatrixField->addItem(ValueText(row[names.requireField("NAME_")]),
                                   QVariant::fromValue<qlonglong>(row[names.requireField("PRICEID")].asInt64()));
        }
        // findData gives -1 when the price list shown before is gone, and the maximum turns that
        // into 0, the BARCODE entry.
        cbMatrixField->setCurrentIndex(std::max(0, cbMatrixField->findData(shown)));
    }
    // Tells the matrix about a choice that changed while signals were blocked. If price list 7 was
    // shown and only 5 and 8 remain, the box falls back to BARCODE, which differs from 7, so the
    // handler calls ShowField; otherwise the matrix would go on asking for prices of 7. An entry
    // that merely moved needs nothing, as the matrix goes by id.
    if (cbMatrixField->currentData() != shown) emit cbMatrixField->currentIndexChanged(cbMatrixField->currentIndex());
    FillCatalogue(cbColor, editor_.Matrix().ColourCatalogue());
    FillCatalogue(cbSize, editor_.Matrix().SizeCatalogue());
    for (auto* m : {colours_, sizes_}) m->Reset();
    // Needed even when the shown field stayed the same, since colours, sizes or cells may have
    // changed. It comes before the resize so that the widths are measured on the new contents.
    matrix_->Reset();
    cvMatrix->resizeColumnsToContents();
}

// The field choice stays enabled, so codes and prices can still be looked through while read-only.
// The matrix is locked in its model, where both flags and setData heed the switch.
void TfmGoodsMatrixPage::SetReadOnly(bool on) {
    for (auto* w : {static_cast<QWidget*>(btnAddColor), static_cast<QWidget*>(btnDeleteColor), static_cast<QWidget*>(btnAddSize),
                    static_cast<QWidget*>(btnDeleteSize), static_cast<QWidget*>(btnMakeGoods)})
        w->setEnabled(!on);
    colours_->SetEditable(!on);
    sizes_->SetEditable(!on);
    matrix_->SetEditable(!on);
}

} // namespace kv::baseinfo
