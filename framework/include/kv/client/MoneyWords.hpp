// Amounts in Chinese capitals as bills and reports print them ("壹仟零壹元伍角整"), and the report
// object whose user function "MoneyToChinese" gives them.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace zembra::remoting {
class Currency;
}

namespace kv::client {

// Whole fen only: what lies below a fen is dropped (round first where the amount must be rounded).
// Zero is "零元整"; a negative amount begins with "负".
QString MoneyToChinese(const zembra::remoting::Currency& amount);

// The report object of a data module: its user functions.
class TkvReport : public QObject {
    Q_OBJECT
public:
    // `roundMoney`: MoneyToChinese rounds the amount to two decimals first.
    explicit TkvReport(const QString& name, bool roundMoney, QObject* parent = nullptr)
        : QObject(parent), roundMoney_(roundMoney) {
        setObjectName(name);
    }
    // "MoneyToChinese" (any case) of the first argument; a null value for any other name.
    QVariant UserFunction(const QString& name, const QVariantList& args) const;

private:
    bool roundMoney_;
};

} // namespace kv::client
