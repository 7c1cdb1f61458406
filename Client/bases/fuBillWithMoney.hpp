// The bill form's money lines: lines that book an amount on an account (the finance bills and the
// voucher) instead of goods. The form holds this part when the declaration's MoneyLines option is
// on; the account and partner cells are picked from the lookup lists by name, and the goods-only
// commands (stock window, goods files, stock movements) are left out.
#pragma once

#include "fuBillWithGoods.hpp"

#include "kv/client/BaseInfoEdit.hpp"

#include <QStringList>

namespace kv::queries {
class TkvFooterBar;
}

namespace kv::billactions {

// The leaf accounts (no account under them) whose code begins with one of the codes; every leaf
// account when none is given. From the lookup list "ACCOUNT", in its order.
std::vector<kv::client::TkvLookupItem> LeafAccounts(const QStringList& parents);
// The cash and bank accounts a bill pays from or into.
inline std::vector<kv::client::TkvLookupItem> CashAndBankAccounts() { return LeafAccounts({QStringLiteral("1001"), QStringLiteral("1002")}); }

// The editor of an account or partner cell: its code, name or pinyin typed finds one (several
// matching: the picker), and one Enter or Tab takes it and moves on to the next cell the clerk
// types into (the amount), as a goods typed into its code cell does.
class TkvLookupDelegate : public kv::client::TkvBaseInfoEditDelegate {
    Q_OBJECT
public:
    TkvLookupDelegate(kv::client::TdgBaseInfoEdit::Source source, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
// The editor of a line column of that kind, or nullptr.
QStyledItemDelegate* MakeLookupDelegate(const kv::client::TkvBillColumn& column, QObject* parent);

// Whether the shop has a default payment type ("请先配置默认支付方式！" otherwise).
bool DefaultPaymentConfigured();

class TkvMoneyLines : public TkvBillFormPart {
public:
    // A voucher's form tells above its header how its lines are filled.
    explicit TkvMoneyLines(TfmBillWithGoodsActionForm& form);
    void AddCommands(std::vector<TfmBillWithGoodsActionForm::Command>& commands) override;
    void AddButtons() override {}
    void BillShown() override;
    // The number of lines and the sums under their columns, each in its column's FooterFormat
    // (nullptr when no column declares one: the form's own footer then).
    kv::queries::TkvFooterBar* LineFooter() const { return lineFooter_; }

protected:
    TfmBillWithGoodsActionForm& form_;

private:
    kv::queries::TkvFooterBar* lineFooter_ = nullptr;
};

} // namespace kv::billactions
