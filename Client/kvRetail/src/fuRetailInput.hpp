// The till's small dialogs: the input window the commands ask values with ("输入窗口"), the held
// bills to pick up ("提单") and the choice among several goods a typed text found.
#pragma once

#include "fuPickDialog.hpp"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;
class QListWidget;

namespace kv::client {
class TkvDatasetModel;
}

namespace kv::retail {

class TfmRetailInput : public QDialog {
    Q_OBJECT
public:
    explicit TfmRetailInput(const QString& prompt, QWidget* parent = nullptr);
    // Given the trimmed text, whether it is accepted (the check shows its own message).
    std::function<bool(const QString&)> OnCheckInput;
    QString Text() const;
    QLineEdit* edInput;
    QLabel* lbPrompt;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Held bills of the cashier (TdmRetail's pick tables) over the lines of the selected one: "确定"
// (Enter) takes the selected bill, unless there is none or it has no lines.
class TfmPickBill : public kv::baseforms::TkvPickDialog {
    Q_OBJECT
public:
    explicit TfmPickBill(QWidget* parent = nullptr);
    ~TfmPickBill() override;
    // The selected held bill's id.
    std::int64_t SelectedBillId() const;
    QTableView* cvRetail;
    QTableView* cvDetail;
    // "确定".
    void Confirm();

private:
    bool CanPick() const;
    kv::client::TkvDatasetModel* bills_;
    kv::client::TkvDatasetModel* lines_;
};

// One goods the typed text found.
struct TkvGoodsChoice {
    std::int64_t Id;
    QString Code, Name, Unit, Barcode;
};

// Several goods matched: the cashier picks one (-1 when cancelled). Tests replace the picker.
using TkvGoodsPicker = std::function<int(const std::vector<TkvGoodsChoice>&, QWidget* parent)>;
int PickGoods(const std::vector<TkvGoodsChoice>& choices, QWidget* parent);
void SetGoodsPicker(TkvGoodsPicker picker);

// One batch of a goods costed by hand in the storehouse.
struct TkvBatchChoice {
    std::int64_t Id;
    QString BatchCode, MadeDate;
    QString Qty, CostPrice;
};

// The batches the cashier sells from, in the list's order (none when cancelled). Tests replace the picker.
using TkvBatchPicker = std::function<std::vector<int>(const std::vector<TkvBatchChoice>&, QWidget* parent)>;
std::vector<int> PickBatches(const std::vector<TkvBatchChoice>& choices, QWidget* parent);
void SetBatchPicker(TkvBatchPicker picker);

} // namespace kv::retail
