#include "fuPickDialog.hpp"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::baseforms {

TkvPickDialog::TkvPickDialog(QWidget* parent, const QString& okCaption, const QString& cancelCaption)
    : QDialog(parent), layout_(new QVBoxLayout(this)), buttons_(new QDialogButtonBox(this)),
      ok_(buttons_->addButton(okCaption, QDialogButtonBox::AcceptRole)),
      cancel_(buttons_->addButton(cancelCaption, QDialogButtonBox::RejectRole)) {
    connect(buttons_, &QDialogButtonBox::accepted, this, &TkvPickDialog::Pick);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TkvPickDialog::SetRows(QAbstractItemView* view, std::function<bool()> pick) {
    SetRows(static_cast<QWidget*>(view), std::move(pick));
    connect(view, &QAbstractItemView::doubleClicked, this, &TkvPickDialog::Pick);
}

void TkvPickDialog::SetRows(QWidget* rows, std::function<bool()> pick) {
    pick_ = std::move(pick);
    layout_->addWidget(rows, 1);
    layout_->addWidget(buttons_);
}

void TkvPickDialog::Pick() {
    if (!pick_ || pick_()) accept();
}

} // namespace kv::baseforms
