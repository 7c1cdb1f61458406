#include "fuPickDialog.hpp"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::baseforms {

// The buttons are made without a parent: they join the dialog (and its Tab order) after the rows.
TkvPickDialog::TkvPickDialog(QWidget* parent, const QString& okCaption, const QString& cancelCaption)
    : QDialog(parent), layout_(new QVBoxLayout(this)), row_(new QHBoxLayout), buttons_(new QDialogButtonBox),
      ok_(buttons_->addButton(okCaption, QDialogButtonBox::AcceptRole)),
      cancel_(buttons_->addButton(cancelCaption, QDialogButtonBox::RejectRole)) {
    row_->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &TkvPickDialog::Pick);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TkvPickDialog::~TkvPickDialog() {
    if (row_->parent()) return;  // placed: the dialog owns the row and its buttons
    while (auto* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    delete row_;
}

void TkvPickDialog::SetRows(QAbstractItemView* view, std::function<bool()> pick) {
    SetRows(static_cast<QWidget*>(view), std::move(pick));
    connect(view, &QAbstractItemView::doubleClicked, this, &TkvPickDialog::Pick);
}

void TkvPickDialog::SetRows(QWidget* rows, std::function<bool()> pick) {
    pick_ = std::move(pick);
    layout_->addWidget(rows, 1);
    layout_->addLayout(row_);
}

QPushButton* TkvPickDialog::AddButton(const QString& caption) {
    auto* button = new QPushButton(caption);
    row_->insertWidget(added_++, button);
    return button;
}

void TkvPickDialog::showEvent(QShowEvent* event) {
    // the button box has made "确定" the default by now
    if (!enterPicks_) ok_->setDefault(false);
    QDialog::showEvent(event);
}

void TkvPickDialog::Pick() {
    if (!pick_ || pick_()) accept();
}

} // namespace kv::baseforms
