#include "fuPickDialog.hpp"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::baseforms {

// The buttons are made without a parent: they join the dialog (and its Tab order) after the rows.
TkvPickDialog::TkvPickDialog(QWidget* parent, const QString& okCaption, const QString& cancelCaption)
    : QDialog(parent), layout_(new QVBoxLayout(this)), row_(new QHBoxLayout), ok_(new QPushButton(okCaption)),
      cancel_(new QPushButton(cancelCaption)) {
    row_->addStretch();
    row_->addWidget(ok_);
    row_->addWidget(cancel_);
    connect(ok_, &QPushButton::clicked, this, &TkvPickDialog::Pick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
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
    // once in the dialog, so that the dialog knows it for its default
    if (enterPicks_) ok_->setDefault(true);
}

QPushButton* TkvPickDialog::AddButton(const QString& caption) {
    auto* button = new QPushButton(caption);
    row_->insertWidget(added_++, button);
    return button;
}

void TkvPickDialog::Pick() {
    if (!pick_ || pick_()) accept();
}

} // namespace kv::baseforms
