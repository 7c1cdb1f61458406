// The till's devices: a receipt printer or cash drawer named by the local settings as a device
// file ("/dev/usb/lp0") or a network printer ("tcp://192.168.1.50:9100"), and the drawer kick.
#pragma once

#include <QByteArray>
#include <QString>

namespace kv::retail {

// ESC p 0 18 22 (a pulse on drawer pin 2, 18 and 22 units on and off), then CR LF.
QByteArray DrawerKickBytes();

// Writes the bytes to the target; false with the reason in `error`.
bool SendToPrinterTarget(const QByteArray& bytes, const QString& target, QString* error);

// Opens the cash drawer on the target; a failure shows "钱箱操作失败，请检查钱箱连接是否正常" and
// changes nothing else. True when the pulse went out.
bool OpenCashDrawerOn(const QString& target);

} // namespace kv::retail
