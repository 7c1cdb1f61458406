/*
 * Spells a money amount in formal Chinese numerals and offers that to report templates as a
 * function called by name. MoneyToChinese cuts the amount to whole fen, splits the yuan into
 * groups of four digits, lets Group spell them and adds the large units, then appends jiao and
 * fen. UserFunction converts the report's argument to Currency, rounded if the report asks for it,
 * before handing it on.
 */
#include "kv/client/MoneyWords.hpp"

#include "zembra/remoting/values.hpp"

#include <array>
#include <cmath>

namespace kv::client {

namespace {

const std::array<QString, 10> kDigits{"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
const std::array<QString, 4> kPlaces{"", "拾", "佰", "仟"};

// One group of four digits (1..9999): inner zeros become one 零, trailing ones vanish.
QString Group(std::int64_t g) {
    QString out;
    bool zero = false;
    for (int place = 3; place >= 0; --place) {
        const auto d = static_cast<int>(g / static_cast<std::int64_t>(std::pow(10, place)) % 10);
        if (d == 0) {
            // Leading zeros stay silent because nothing has been written yet; 1005 sets the flag
            // twice and still gives one zero: 壹仟零伍.
            zero = !out.isEmpty();
            continue;
        }
        if (zero) out += kDigits[0];
        out += kDigits[static_cast<std::size_t>(d)] + kPlaces[static_cast<std::size_t>(place)];
        zero = false;
    }
    return out;
}

} // namespace

QString MoneyToChinese(const zembra::remoting::Currency& amount) {
    std::int64_t fen = amount.raw() / 100;  // whole fen, toward zero
    const bool negative = fen < 0;
    if (negative) fen = -fen;
    std::int64_t yuan = fen / 100;
    const int jiao = static_cast<int>(fen / 10 % 10);
    const int cents = static_cast<int>(fen % 10);
    if (fen == 0) return QStringLiteral("零元整");

    // Groups of four from the lowest: 个, 万, 亿, 万亿.
    std::vector<std::int64_t> groups;
    // 10050 yuan becomes {50, 1}, lowest group first.
    for (; yuan > 0; yuan /= 10000) groups.push_back(yuan % 10000);
    QString out;
    bool pendingZero = false;
    for (int i = static_cast<int>(groups.size()) - 1; i >= 0; --i) {
        const std::int64_t g = groups[static_cast<std::size_t>(i)];
        if (g == 0) {
            pendingZero = !out.isEmpty();
            continue;
        }
        // A group below 1000 has lost its leading zero digits, so one 零 marks the gap: 10050 reads
        // 壹万零伍拾.
        if (!out.isEmpty() && (pendingZero || g < 1000)) out += kDigits[0];
        out += Group(g);
        if (i == 1) out += QStringLiteral("万");
        else if (i == 2) out += QStringLiteral("亿");
        else if (i == 3) out += groups[2] == 0 ? QStringLiteral("万亿") : QStringLiteral("万");
        pendingZero = false;
    }
    const bool hasYuan = !out.isEmpty();
    if (hasYuan) out += QStringLiteral("元");
    if (jiao == 0 && cents == 0) {
        out += QStringLiteral("整");
    } else {
        if (jiao > 0) out += kDigits[static_cast<std::size_t>(jiao)] + QStringLiteral("角");
        else if (hasYuan) out += kDigits[0];
        if (cents > 0) out += kDigits[static_cast<std::size_t>(cents)] + QStringLiteral("分");
        else out += QStringLiteral("整");
    }
    return negative ? QStringLiteral("负") + out : out;
}

QVariant TkvReport::UserFunction(const QString& name, const QVariantList& args) const {
    if (name.compare(QLatin1String("MoneyToChinese"), Qt::CaseInsensitive) != 0 || args.isEmpty()) return {};
    bool ok = false;
    const double value = args.front().toDouble(&ok);
    if (!ok) return {};
    auto amount = zembra::remoting::Currency::fromDouble(value);
    // Rounds half away from zero to a whole fen: raw 12350 becomes 12400, where MoneyToChinese
    // alone would cut 1.235 down to 1.23.
    if (roundMoney_) amount = zembra::remoting::Currency::fromRaw((amount.raw() >= 0 ? amount.raw() + 50 : amount.raw() - 50) / 100 * 100);
    return MoneyToChinese(amount);
}

} // namespace kv::client
