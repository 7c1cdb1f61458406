// A column header of two rows: bands ("基本信息", "金　　额") over the column captions below them.
// A column under no band takes both rows.
#pragma once

#include <QHeaderView>
#include <QString>

#include <vector>

namespace kv::baseforms {

// A band over the logical columns first..last (shown side by side).
struct TkvHeaderBand {
    QString caption;
    int first;
    int last;
};

class TkvBandedHeader : public QHeaderView {
public:
    explicit TkvBandedHeader(std::vector<TkvHeaderBand> bands, QWidget* parent = nullptr);
    // The band over a logical column; nullptr when none.
    const TkvHeaderBand* BandOf(int logicalIndex) const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // Where the band lies in the header's viewport: from its first shown column to its last.
    QRect BandRect(const TkvHeaderBand& band, int height) const;

    std::vector<TkvHeaderBand> bands_;
};

} // namespace kv::baseforms
