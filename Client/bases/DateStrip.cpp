/*
 * Builds one row of a combo box and two date edits, each date after its caption, from a layout
 * struct. All the work happens in the constructor, which creates the widgets without a parent,
 * sets them up, then adds them to the row layout, and that hands them to the strip as owner. Both
 * dates start at today.
 */
#include "DateStrip.hpp"

#include "fuActionForm.hpp"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

namespace kv::baseforms {

TkvDateStrip::TkvDateStrip(const TkvDateStripLayout& layout, QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    setObjectName(layout.objectName);
    row_->setContentsMargins(0, 0, 0, 0);
    const auto caption = [&layout](const QString& text, const char* name, const char* color) {
        auto* l = new QLabel(text);
        l->setObjectName(QString::fromLatin1(name));
        if (layout.colouredCaptions)
            l->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; padding: 2px 6px; }").arg(QLatin1String(color)));
        return l;
    };
    // Left null when the layout gives no text, which is why the row tests it before adding it.
    if (!layout.fastCaption.isEmpty()) fastCaption_ = caption(layout.fastCaption, "lblFastDate", "green");
    fastDate_ = new QComboBox;
    fastDate_->setObjectName(QStringLiteral("edFastDate"));
    fastDate_->setMaxVisibleItems(20);
    if (layout.fastMinWidth > 0) fastDate_->setMinimumWidth(layout.fastMinWidth);
    for (const auto& item : layout.fastDates) fastDate_->addItem(item);
    fromCaption_ = caption(layout.fromCaption, "lbFrom", "navy");
    toCaption_ = caption(layout.toCaption, "lbTo", "navy");
    beginDate_ = new QDateEdit;
    beginDate_->setObjectName(QStringLiteral("edBeginDate"));
    endDate_ = new QDateEdit;
    endDate_->setObjectName(QStringLiteral("edEndDate"));
    for (auto* d : {beginDate_, endDate_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setDate(QDate::currentDate());
        // Sets only the present width; the row layout may still change it within the minimum and
        // maximum.
        if (layout.dateWidth > 0) d->resize(layout.dateWidth, d->sizeHint().height());
        if (layout.dateMinWidth > 0) d->setMinimumWidth(layout.dateMinWidth);
        // Applied without a test for 0, unlike the widths above, since a maximum of 0 would hide
        // the date.
        d->setMaximumWidth(layout.dateMaxWidth);
        if (layout.keepDateWidth) d->setProperty(kKeepWidth, true);
    }
    if (fastCaption_) row_->addWidget(fastCaption_);
    row_->addWidget(fastDate_);
    row_->addWidget(fromCaption_);
    row_->addWidget(beginDate_);
    row_->addWidget(toCaption_);
    row_->addWidget(endDate_);
}

} // namespace kv::baseforms
