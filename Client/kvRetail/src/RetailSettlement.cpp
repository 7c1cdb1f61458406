// Stands in until the payment dialog, the receipt printer and the cash drawer are installed: each
// says so and changes nothing.
#include "RetailSettlement.hpp"

#include "kv/client/ClientMessages.hpp"

namespace kv::retail {

bool RunSettlement(IkvRetailSettlement&) {
    kv::client::ShowTip(QStringLiteral("结算窗口尚未安装，不能结算！"));
    return false;
}

void RunReceipt(TkvReceiptJob, IkvRetailSettlement&) { kv::client::ShowTip(QStringLiteral("小票打印尚未安装！")); }

void OpenCashDrawer(const TkvRetailConfig&) { kv::client::ShowTip(QStringLiteral("钱箱操作尚未安装！")); }

} // namespace kv::retail
