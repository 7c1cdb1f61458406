// The dialog that picks one row of a list or grid: the rows above, "确定" and "取消" below. "确定" or
// a double click on a row picks the current row; a check of the screen may keep the dialog open (it
// says why).
#pragma once

#include <QDialog>

#include <functional>

class QAbstractItemView;
class QDialogButtonBox;
class QVBoxLayout;

namespace kv::baseforms {

class TkvPickDialog : public QDialog {
public:
    explicit TkvPickDialog(QWidget* parent = nullptr, const QString& okCaption = QStringLiteral("确定"),
                           const QString& cancelCaption = QStringLiteral("取消"));

    // The rows to pick from, above the buttons (set once); `pick` runs on "确定" and on a row's double
    // click and closes the dialog when it answers true (without one: always).
    void SetRows(QAbstractItemView* view, std::function<bool()> pick = {});
    // Rows in more than one view (a list over its details): "确定" only.
    void SetRows(QWidget* rows, std::function<bool()> pick);
    QDialogButtonBox* Buttons() const { return buttons_; }

private:
    void Pick();

    QVBoxLayout* layout_;
    QDialogButtonBox* buttons_;
    std::function<bool()> pick_;
};

} // namespace kv::baseforms
