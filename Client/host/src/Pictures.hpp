// The host's pictures, drawn rather than shipped: the product banner and the shortcut pictures of the
// guide page (a coloured tile with the caption's first character).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kv::host {

QPixmap ProductPicture(int width, int height);
QPixmap ShortcutPicture(const QString& caption, int size, const QColor& color);
// The shared image list (index as the screens use it).
QIcon HostImage(int index);

} // namespace kv::host
