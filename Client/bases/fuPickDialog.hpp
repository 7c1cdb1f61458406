// The dialog that picks from a list or grid: the rows above, "确定" and "取消" below. "确定" or
// a double click on a row picks the current row; a check of the screen may keep the dialog open (it
// says why). A pick of several rows (ticked or selected) or rows shown with more than their view take
// "确定" only. A picker may put buttons of its own at the left of the row (a column setup, "全选")
// and may keep Enter from pressing "确定" (a grid where Enter ticks, or a list that takes Enter only
// by a key of its own).
#pragma once

#include <QDialog>

#include <functional>

class QAbstractItemView;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace kv::baseforms {

class TkvPickDialog : public QDialog {
public:
    explicit TkvPickDialog(QWidget* parent = nullptr, const QString& okCaption = QStringLiteral("确定"),
                           const QString& cancelCaption = QStringLiteral("取消"));
    ~TkvPickDialog() override;

    // The rows to pick from, above the buttons (set once); `pick` runs on "确定" and on a row's double
    // click and closes the dialog when it answers true (without one: always).
    void SetRows(QAbstractItemView* view, std::function<bool()> pick = {});
    // Rows in more than one view (a list over its details, a grid over its count), or several rows
    // picked at once (a double click would drop the others): "确定" only.
    void SetRows(QWidget* rows, std::function<bool()> pick);
    // A button of the picker's own at the left of the row, after the ones added before; Tab reaches
    // it after the rows and before "确定".
    QPushButton* AddButton(const QString& caption);
    // Whether Enter presses "确定" (it does unless told otherwise; say so before SetRows): without,
    // "确定" is not the default and Enter goes where a dialog sends it when none is set.
    void SetEnterPicks(bool picks) { enterPicks_ = picks; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // What "确定" does: the check, then the dialog closes when it passes.
    void Pick();

private:
    QVBoxLayout* layout_;
    // The buttons' row, placed under the rows by SetRows so that Tab walks the rows first.
    QHBoxLayout* row_;
    QPushButton* ok_;
    QPushButton* cancel_;
    int added_ = 0;
    bool enterPicks_ = true;
    std::function<bool()> pick_;
};

} // namespace kv::baseforms
