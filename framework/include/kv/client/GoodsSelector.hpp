// The goods selector ("选择商品"): the clerk looks goods up by code, name, pinyin initials or bar
// code (a scanner types the bar code and Enter), sees every unit row with its spec, bar code and the
// stock of the storehouse in question, and takes one or several of them (Ctrl or Shift with the
// mouse, Enter or "确定"); goods that are stopped are not offered. The rows come from the lookup
// service's goods pick list (kvLookupService.GetGoodsByName, base units only on request).
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class QLineEdit;
class QTableView;
class QLabel;

namespace zembra::data {
class Dataset;
}

namespace kv::client {

class TkvDatasetModel;

struct TkvGoodsSelectorRequest {
    QString SearchText;              // searched at once when not empty
    std::int64_t StorehouseId = 0;   // whose stock the rows show; 0 or less: every storehouse
    bool OnlyBaseGoods = false;      // base units only
    bool MultiSelect = true;         // several goods at once
};

class TkvGoodsSelector : public QDialog {
    Q_OBJECT
public:
    explicit TkvGoodsSelector(TkvGoodsSelectorRequest request, QWidget* parent = nullptr);
    ~TkvGoodsSelector() override;
    // Lists the goods the text finds (all goods for an empty text); the first row is current.
    void Search(const QString& text);
    // The chosen goods' ids in list order: the selected rows, else the current one.
    std::vector<std::int64_t> Chosen() const;
    QLineEdit* SearchEdit() const { return search_; }
    QTableView* Grid() const { return grid_; }
    int RowCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TkvGoodsSelectorRequest request_;
    QLineEdit* search_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* count_ = nullptr;
    std::unique_ptr<zembra::data::Dataset> rows_;
    TkvDatasetModel* model_ = nullptr;
};

// Runs the selector; the chosen goods' ids, empty when the clerk cancelled or chose none.
std::vector<std::int64_t> SelectGoods(const TkvGoodsSelectorRequest& request, QWidget* parent = nullptr);

} // namespace kv::client
