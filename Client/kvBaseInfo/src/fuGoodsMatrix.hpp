// The page "颜色属性" of the goods edit window for clothing goods: the style's colours and sizes
// (added from the colour and size catalogues), and the matrix of colours by sizes whose cells are
// the goods rows of the style, each showing and editing its bar code, its code or its preset prices.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace kv::client {
class TkvGridModel;
}

namespace kv::baseinfo {

class TkvGoodsEditor;

// Colours down, sizes across; a cell shows the bar code, the code or a preset price of its goods
// row, typing into an empty cell makes the goods row.
class TkvGoodsMatrixModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TkvGoodsMatrixModel(TkvGoodsEditor& editor, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // "BARCODE" or "CODE_".
    void ShowField(const char* field);
    // The cells' preset prices of that price list.
    void ShowPrice(std::int64_t priceId);
    void SetEditable(bool on) { editable_ = on; }
    void Reset();

private:
    TkvGoodsEditor& editor_;
    const char* field_ = "BARCODE";
    std::int64_t priceId_ = -1;  // a price list shown instead of a field
    bool editable_ = true;
};

class TfmGoodsMatrixPage : public QWidget {
    Q_OBJECT
public:
    TfmGoodsMatrixPage(TkvGoodsEditor& editor, QWidget* parent);

    // The catalogues, lists and matrix shown again (a record was loaded or changed).
    void Refresh();
    void SetReadOnly(bool on);

    QComboBox *cbColor, *cbSize, *cbMatrixField;
    QPushButton *btnAddColor, *btnDeleteColor, *btnAddSize, *btnDeleteSize, *btnMakeGoods;
    QTableView *cvColors, *cvSizes, *cvMatrix;
    TkvGoodsMatrixModel* Model() const { return matrix_; }
    // After every change the clerk made on the page.
    std::function<void()> OnChanged;

private:
    void Run(const std::function<void()>& work);

    TkvGoodsEditor& editor_;
    kv::client::TkvGridModel *colours_ = nullptr, *sizes_ = nullptr;
    TkvGoodsMatrixModel* matrix_ = nullptr;
};

} // namespace kv::baseinfo
