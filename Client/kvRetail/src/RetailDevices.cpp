/*
 * Sends raw bytes to a network printer or a device file, chosen by the target's prefix, and uses
 * the same path for the drawer kick, whose failure is logged and shown as a tip.
 */
#include "RetailDevices.hpp"

#include "kv/client/ClientMessages.hpp"

#include "zembra/report/receipt.hpp"

#include <QUrl>

namespace kv::retail {

QByteArray DrawerKickBytes() { return QByteArray::fromHex("1b70001216") + "\r\n"; }

bool SendToPrinterTarget(const QByteArray& bytes, const QString& target, QString* error) {
    const QString t = target.trimmed();
    if (t.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        const QUrl url(t);
        if (url.host().isEmpty()) {
            if (error) *error = QStringLiteral("打印机地址不正确：%1").arg(t);
            return false;
        }
        // A target that names a host but no port goes to port 9100; a port in the target takes
        // precedence.
        return zembra::report::sendToNetworkPrinter(bytes, url.host(), static_cast<quint16>(url.port(9100)), 3000, error);
    }
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("没有配置打印机端口");
        return false;
    }
    return zembra::report::sendToDevice(bytes, t, error);
}

bool OpenCashDrawerOn(const QString& target) {
    QString error;
    if (SendToPrinterTarget(DrawerKickBytes(), target, &error)) return true;
    kv::client::WriteLog(QStringLiteral("钱箱：%1").arg(error));
    kv::client::ShowTip(QStringLiteral("钱箱操作失败，请检查钱箱连接是否正常"));
    return false;
}

} // namespace kv::retail
