/*
 * Paints the banner and the shortcut tiles into pixmaps whose shapes and lettering scale with the
 * size asked for, and maps image indexes to the current Qt style's standard icons.
 */
#include "Pictures.hpp"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace kv::host {

QPixmap ProductPicture(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    g.setColorAt(1, QColor(0x4a, 0x9a, 0xe0));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, width - 8, height - 8), 12, 12);
    p.setPen(Qt::white);
    // Both font sizes are whole points taken from the height, so the height must be at least 12
    // for the smaller one to stay above 0. A height of 300 gives 60 and 25 points, with the lines
    // centred at 100 and 225.
    QFont big(QStringLiteral("Noto Sans CJK SC"), height / 5, QFont::Bold);
    p.setFont(big);
    p.drawText(QRect(0, 0, width, height * 2 / 3), Qt::AlignCenter, QStringLiteral("Zembra 商务管理系统"));
    QFont small(QStringLiteral("Noto Sans CJK SC"), height / 12);
    p.setFont(small);
    p.drawText(QRect(0, height / 2, width, height / 2), Qt::AlignCenter, QStringLiteral("进销存 · 财务 · 零售"));
    return pm;
}

QPixmap ShortcutPicture(const QString& caption, int size, const QColor& color) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined; without this fill the corners outside the rounded
    // tile would show them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, color.lighter(130));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.setPen(QPen(color.darker(130), 1));
    // The inset of one pixel keeps the border inside the pixmap. A size of 64 gives a corner
    // radius of about 10.7 and a letter 32 pixels high.
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(size / 2);
    f.setBold(true);
    p.setFont(f);
    // An empty caption leaves the tile without a letter.
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, caption.left(1));
    return pm;
}

QIcon HostImage(int index) {
    QStyle* style = QApplication::style();
    switch (index) {
    case 3: return style->standardIcon(QStyle::SP_FileIcon);
    case 11: return style->standardIcon(QStyle::SP_DirClosedIcon);  // a class tree's closed folder
    case 12: return style->standardIcon(QStyle::SP_DirOpenIcon);    // and its open one
    case 28: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case 163: return style->standardIcon(QStyle::SP_DirHomeIcon);
    // the alarm lines: limits passed and overdue accounts warn, a member's birthday informs
    case 167:
    case 177:
    case 178:
    case 179: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 176: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

} // namespace kv::host
