/*
 * Turns a barcode's content into a row of equally wide modules, true for a bar and false for a
 * space, with no blank margin at either end. For Code 128 the text first becomes symbol numbers, a
 * check symbol and the stop follow, and then each symbol's widths are spread into modules. For
 * EAN-13 each digit picks a ready pattern of seven modules. Content that the chosen code cannot
 * carry throws a TemplateError, so no partial code is returned.
 */
#include "zembra/report/barcode.hpp"

#include "zembra/report/template.hpp"

#include <utility>

namespace zembra::report {

namespace {

// Bar and space widths of the 107 Code 128 symbols (106: stop, with its final bar).
const char* const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
// These are symbol numbers, used both in the check sum and as indexes into kCode128.
constexpr int kStartB = 104, kStartC = 105, kStop = 106;

// Each digit is a run length, and runs alternate from a bar: "212222" gives 11 modules. Six runs
// end on a space, so the next symbol can open with a bar; only the stop has a seventh.
void appendWidths(std::vector<bool>& out, const char* widths) {
    bool bar = true;
    for (const char* w = widths; *w; ++w, bar = !bar) out.insert(out.end(), static_cast<size_t>(*w - '0'), bar);
}

void appendBits(std::vector<bool>& out, const char* bits) {
    for (const char* b = bits; *b; ++b) out.push_back(*b == '1');
}

// isDigit() also accepts digits of other scripts; the bound at '9' keeps those out, as later code
// subtracts '0'. Empty text is not digits.
bool allDigits(const QString& s) {
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > '9') return false;
    return !s.isEmpty();
}

const char* const kEanL[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                             "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kEanG[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                             "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const kEanR[] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                             "1001110", "1010000", "1000100", "1001000", "1110100"};
// Which of digits 2 to 7 take the G set, by the first digit.
const char* const kEanParity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                  "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

} // namespace

// The whole text uses one code set. An even count of digits packs two to a symbol, so "1234"
// becomes 105, 12, 34; anything else, empty text included, takes set B with one symbol per
// character.
std::vector<bool> code128Modules(const QString& text) {
    std::vector<int> symbols;
    if (allDigits(text) && text.size() % 2 == 0) {
        symbols.push_back(kStartC);
        for (int i = 0; i < text.size(); i += 2) symbols.push_back(text.mid(i, 2).toInt());
    } else {
        symbols.push_back(kStartB);
        for (QChar c : text) {
            const ushort u = c.unicode();
            if (u < 32 || u > 126)
                throw TemplateError(QStringLiteral("条码“%1”含有 Code 128 不能表示的字符").arg(text).toStdString());
            symbols.push_back(u - 32);
        }
    }
    // The start symbol counts once and each later one by its position: 105 + 1*12 + 2*34 = 185 for
    // "1234", and 185 % 103 gives check symbol 82.
    int check = symbols.front();
    for (size_t i = 1; i < symbols.size(); ++i) check += static_cast<int>(i) * symbols[i];
    symbols.push_back(check % 103);
    symbols.push_back(kStop);
    std::vector<bool> out;
    for (int s : symbols) appendWidths(out, kCode128[s]);
    return out;
}

// Needs at least twelve ASCII digits, which the caller must have checked. For 690123456789 the
// weighted sum is 128, so the digit is 2; the outer % 10 turns a 10 into 0.
int ean13CheckDigit(const QString& d) {
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (d[i].unicode() - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

// Twelve digits get their check digit appended; thirteen must already end in the right one. The
// result is 3 + 42 + 5 + 42 + 3 = 95 modules.
std::vector<bool> ean13Modules(const QString& digits) {
    if (!allDigits(digits) || (digits.size() != 12 && digits.size() != 13))
        throw TemplateError(QStringLiteral("EAN-13 条码“%1”应为 12 或 13 位数字").arg(digits).toStdString());
    QString d = digits.left(12);
    d += QChar(u'0' + ean13CheckDigit(d));
    if (digits.size() == 13 && digits != d)
        throw TemplateError(QStringLiteral("EAN-13 条码“%1”的校验位不正确").arg(digits).toStdString());
    // Read the digits through the const accessor: the writable operator[] would detach the text at
    // every digit.
    const auto digit = [&d](int i) { return std::as_const(d).at(i).unicode() - '0'; };
    std::vector<bool> out;
    appendBits(out, "101");
    // The first digit has no bars of its own: it shows only in the L and G pattern of the next
    // six. A leading 6 gives "LGGGLL".
    const char* parity = kEanParity[digit(0)];
    for (int i = 1; i <= 6; ++i) appendBits(out, (parity[i - 1] == 'G' ? kEanG : kEanL)[digit(i)]);
    appendBits(out, "01010");
    for (int i = 7; i <= 12; ++i) appendBits(out, kEanR[digit(i)]);
    appendBits(out, "101");
    return out;
}

} // namespace zembra::report
