/*
 * Paints a horizontal header in two rows, one section at a time. BandOf finds the band by logical
 * index; a section without one is left to Qt at full height. Under a band, paintSection draws the
 * section's own caption in the lower half, then the whole band over the rectangle from BandRect,
 * clipped to this section, so the neighbours' slices join into one centred caption.
 */
#include "BandedHeader.hpp"

#include <QPainter>
#include <QStyleOptionHeader>

#include <climits>

namespace kv::baseforms {

TkvBandedHeader::TkvBandedHeader(std::vector<TkvHeaderBand> bands, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), bands_(std::move(bands)) {
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignCenter);
    // a band's caption spans several sections: each change of one repaints them all
    const auto repaint = [this] { viewport()->update(); };
    connect(this, &QHeaderView::sectionResized, this, repaint);
    connect(this, &QHeaderView::sectionMoved, this, repaint);
}

const TkvHeaderBand* TkvBandedHeader::BandOf(int logicalIndex) const {
    for (const auto& band : bands_)
        if (logicalIndex >= band.first && logicalIndex <= band.last) return &band;
    return nullptr;
}

QSize TkvBandedHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(size.height() * 2);
    return size;
}

QRect TkvBandedHeader::BandRect(const TkvHeaderBand& band, int height) const {
    // Minimum and maximum are kept because moved sections can put a higher index further left:
    // with widths 80 and 60 swapped, the positions are 60 and 0, giving left 0 and right 140. With
    // no shown column left stays above right, and the result is a null rectangle.
    int left = INT_MAX, right = INT_MIN;
    for (int c = band.first; c <= band.last && c < count(); ++c) {
        if (isSectionHidden(c)) continue;
        const int at = sectionViewportPosition(c);
        left = std::min(left, at);
        right = std::max(right, at + sectionSize(c));
    }
    return left > right ? QRect() : QRect(left, 0, right - left, height);
}

void TkvBandedHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const TkvHeaderBand* band = BandOf(logicalIndex);
    if (!band) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const int upper = rect.height() / 2;
    painter->save();
    QHeaderView::paintSection(painter, rect.adjusted(0, upper, 0, 0), logicalIndex);
    painter->restore();

    // this section's share of the band above it
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = BandRect(*band, upper).translated(0, rect.top());
    option.text = band->caption;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    option.section = logicalIndex;
    painter->save();
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), upper));
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
}

} // namespace kv::baseforms
