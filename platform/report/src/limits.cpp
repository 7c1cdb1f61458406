/*
 * Checks a report template against fixed bounds and reads single values from it; faults come back
 * as text for the user, and an empty result means none. templateBoundsFault parses the XML and
 * goes through bands and items, looking up each attribute in kAttributes and giving it to
 * valueFault, which judges by the row's kind. Texts and conditions lead on to
 * expressionBoundsFault, which the expression parser calls too, and there expressionWork estimates
 * the cost without evaluating anything. Checking stops at the first fault, and no state outlives a
 * call. The running report takes its message for a spent step budget from printWorkFault.
 */
#include "zembra/report/limits.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace zembra::report {

namespace {

// Counts code points by leaving out UTF-8 continuation bytes (10xxxxxx): 单A is 4 bytes but 2
// characters, so Chinese text does not use up a length limit three times as fast.
std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first characters of an expression, to name it in a message.
std::string excerpt(std::string_view utf8) {
    // Steps over whole characters, at most 24, so the cut does not fall inside a multi-byte one;
    // the ellipsis appears only when something was left out.
    std::size_t end = 0, shown = 0;
    while (end < utf8.size() && shown < 24) {
        ++end;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        ++shown;
    }
    return std::string(utf8.substr(0, end)) + (end < utf8.size() ? "…" : "");
}

// The expressions of a text with [expression] parts ("[[" is a bracket of its own), as the report
// reads them; a text without brackets that is an expression whole (a condition, a picture field).
std::string textFault(std::string_view text, bool wholeIfPlain) {
    // Without a bracket a condition or picture field is one expression, while a plain text has
    // nothing to check and falls through the loop.
    if (wholeIfPlain && text.find('[') == std::string_view::npos) return expressionBoundsFault(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') continue;
        if (i + 1 < text.size() && text[i + 1] == '[') {
            ++i;
            continue;
        }
        const std::size_t end = text.find(']', i + 1);
        if (end == std::string_view::npos) return {};   // the report names an open bracket itself
        if (std::string fault = expressionBoundsFault(text.substr(i + 1, end - i - 1)); !fault.empty()) return fault;
        // The loop's own ++i then steps past the closing bracket.
        i = end;
    }
    return {};
}

// One above the limit: sums and products stop here, which still compares as too much, and deeply
// nested aggregates cannot overflow 64 bits.
constexpr std::int64_t kWorkCap = kMaxWork + 1;

std::int64_t plus(std::int64_t a, std::int64_t b) { return std::min(a + b, kWorkCap); }   // both at most the cap
// The division tests for overflow before multiplying: were the cap 101, 10 times 11 would be cut
// because 11 > 101 / 10 = 10. Neither factor may be negative.
std::int64_t times(std::int64_t a, std::int64_t b) { return a != 0 && b > kWorkCap / a ? kWorkCap : std::min(a * b, kWorkCap); }

bool identByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Has to name the same functions as eval in expression.cpp; an aggregate missing here would be
// costed as a plain call, without its rows.
bool isAggregate(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "sum" || lower == "count" || lower == "avg" || lower == "max" || lower == "min";
}

// A count of steps as a clerk reads it: "1 亿步", "500 万步", "1234 步".
std::string stepsText(std::int64_t n) {
    if (n >= 100'000'000 && n % 100'000'000 == 0) return std::to_string(n / 100'000'000) + " 亿步";
    if (n >= 10'000 && n % 10'000 == 0) return std::to_string(n / 10'000) + " 万步";
    return std::to_string(n) + " 步";
}

constexpr std::string_view kItems = "text line image barcode";
constexpr double kMaxMargin = kMaxLength / 2;   // both fit on the largest page

// What the report reads, element by element (template.cpp reads each value through its row).
constexpr AttributeBound kAttributes[] = {
    {"report", "name", "名称", ValueKind::Name, kMaxNameLength},
    {"font", "font", "字体", ValueKind::Name, kMaxFontNameLength},
    {"font", "size", "字号", ValueKind::Number, kMaxFontSize},
    {"font", "bold", "粗体", ValueKind::Flag},
    {"font", "italic", "斜体", ValueKind::Flag},
    {"page", "paper", "纸张", ValueKind::Choice, 0, "A4|A5|A3|B5|Letter|241"},
    {"page", "width", "纸宽", ValueKind::Number, kMaxLength},
    {"page", "height", "纸高", ValueKind::Number, kMaxLength},
    {"page", "orientation", "方向", ValueKind::Choice, 0, "portrait|landscape"},
    {"page", "left", "左边距", ValueKind::Number, kMaxMargin},
    {"page", "top", "上边距", ValueKind::Number, kMaxMargin},
    {"page", "right", "右边距", ValueKind::Number, kMaxMargin},
    {"page", "bottom", "下边距", ValueKind::Number, kMaxMargin},
    {"page", "endless", "连续纸", ValueKind::Flag},
    {"band", "kind", "区域类型", ValueKind::Choice, 0, "title|pageheader|groupheader|detail|groupfooter|summary|pagefooter"},
    {"band", "height", "高度", ValueKind::Number, kMaxLength},
    {"band", "dataset", "数据集", ValueKind::Name, kMaxNameLength},
    {"band", "condition", "分组条件", ValueKind::Expression, kMaxExpressionLength},
    {kItems, "x", "左", ValueKind::Number, kMaxLength},
    {kItems, "y", "上", ValueKind::Number, kMaxLength},
    {kItems, "width", "宽", ValueKind::Number, kMaxLength},
    {kItems, "height", "高", ValueKind::Number, kMaxLength},
    {kItems, "font", "字体", ValueKind::Name, kMaxFontNameLength},
    {kItems, "size", "字号", ValueKind::Number, kMaxFontSize},
    {kItems, "bold", "粗体", ValueKind::Flag},
    {kItems, "italic", "斜体", ValueKind::Flag},
    {kItems, "align", "对齐", ValueKind::Choice, 0, "left|center|right"},
    {kItems, "wrap", "换行", ValueKind::Flag},
    {kItems, "frame", "边框", ValueKind::Choices, 0, "all|left|top|right|bottom"},
    {kItems, "format", "格式", ValueKind::Name, kMaxFormatLength},
    {kItems, "linewidth", "线宽", ValueKind::Number, kMaxLineWidth},
    {kItems, "type", "条码类型", ValueKind::Choice, 0, "code128|ean13"},
    {"text", "", "文字", ValueKind::Text, kMaxTextLength},
    {"barcode", "", "条码内容", ValueKind::Text, kMaxBarcodeLength},
    {"image", "field", "图片字段", ValueKind::Expression, kMaxExpressionLength},
    {"image", "", "图片", ValueKind::Picture},
};

// Compares whole words, so "tex" does not match "text". The std::min calls turn a missing
// separator into the end of the list, which ends the loop after the last word.
bool hasWord(std::string_view words, std::string_view word, char separator) {
    while (!words.empty()) {
        const std::size_t end = std::min(words.find(separator), words.size());
        if (words.substr(0, end) == word) return true;
        words.remove_prefix(std::min(end + 1, words.size()));
    }
    return false;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

// One of a choice's words, any case.
bool chosen(std::string_view choices, std::string_view value) {
    const std::string v = lower(trimmed(value));
    const std::string all = lower(choices);
    return hasWord(all, v, '|');
}

bool controlCharacter(char c, bool breaks) {
    const auto u = static_cast<unsigned char>(c);
    if (breaks && (c == '\n' || c == '\r' || c == '\t')) return false;
    // Bytes of multi-byte UTF-8 characters are 0x80 and up, so this test byte by byte does not hit
    // Chinese text.
    return u < 0x20 || u == 0x7F;
}

// A number as the report reads it: blanks around it and a leading "+" allowed; none on failure.
bool parseNumber(std::string_view value, double& out) {
    std::string t = trimmed(value);
    // std::from_chars accepts no leading plus, so one is removed first.
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    if (t.empty()) return false;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be used up, so 12mm fails; isfinite refuses inf and nan, which
    // from_chars reads. out may have been written even on failure, so callers go by the result, as
    // numberValue does.
    return error == std::errc() && end == t.data() + t.size() && std::isfinite(out);
}

std::string numberText(double v) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string whose(std::string_view element, const AttributeBound& bound) {
    return "报表模板中 <" + std::string(element) + "> 的" + std::string(bound.caption);
}

std::string choicesText(std::string_view choices) {
    std::string out(choices);
    for (char& c : out)
        if (c == '|') c = ',';
    return out;
}

std::string base64Decoded(std::string_view text, bool& ok) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    ok = true;
    bool padded = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const std::size_t v = kAlphabet.find(c);
        if (v == std::string_view::npos || padded) {
            ok = false;
            return {};
        }
        // Six bits come in per character and eight go out once there are enough: T (19) and W (22)
        // make 12 bits, of which 0x4D is written and 4 wait. Bits shifted off the top were written
        // before, and those left over at the end are dropped.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Reads without a range check: the caller makes sure that at + bytes lies within b, as the size
// tests in pictureSize do.
unsigned bigEndian(std::string_view b, std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

long long littleEndian(std::string_view b, std::size_t at, int bytes) {
    unsigned long long v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    // Four-byte values are signed in the BMP header, so 0xFFFFFF9C comes back as -100; the
    // two-byte GIF sizes stay unsigned.
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<long long>(v);
}

// A picture's width and height from its header, or false when its format is none of PNG, JPEG, GIF, BMP.
bool pictureSize(std::string_view b, long long& width, long long& height) {
    // The signature takes 8 bytes, then the IHDR chunk has its length at 8, type at 12, width at
    // 16 and height at 20, hence at least 24 bytes.
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR") {
        width = bigEndian(b, 16, 4);
        height = bigEndian(b, 20, 4);
        return true;
    }
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        width = littleEndian(b, 6, 2);
        height = littleEndian(b, 8, 2);
        return true;
    }
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        width = std::llabs(littleEndian(b, 18, 4));
        // A BMP with a negative height stores its rows from the top down; the size is the absolute
        // value.
        height = std::llabs(littleEndian(b, 22, 4));
        return true;
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        // the segments up to the frame's header (SOF0-SOF15 but DHT, JPG and DAC)
        std::size_t i = 2;
        while (i + 4 <= b.size()) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) return false;
            const unsigned marker = static_cast<unsigned char>(b[i + 1]);
            // 0xFF may be repeated as filling before a marker, so move on one byte and look again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone with no length after them; reading the next two bytes as
            // one would jump to a wrong place.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            const std::size_t length = bigEndian(b, i + 2, 2);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                // Length (2 bytes) and precision (1) follow the marker, so the height is at i + 5
                // and the width at i + 7, ending at i + 9.
                if (i + 9 > b.size()) return false;
                height = bigEndian(b, i + 5, 2);
                width = bigEndian(b, i + 7, 2);
                return true;
            }
            if (length < 2) return false;
            // The length counts its own two bytes but not the marker's: a segment of length 16 at
            // offset 2 leads to the next one at 20.
            i += 2 + length;
        }
    }
    return false;
}

// Beyond is for a value that breaks a bound, Unreadable for one that cannot be taken as its kind,
// such as a number "abc" or an unlisted choice.
ValueFault beyond(std::string text) { return {ValueFault::Beyond, std::move(text)}; }
ValueFault unreadable(std::string text) { return {ValueFault::Unreadable, std::move(text)}; }

} // namespace

std::span<const AttributeBound> templateAttributes() { return kAttributes; }

// Names match exactly, case included. An empty attribute name finds the row for the element's
// content, and null means that the element has no such attribute.
const AttributeBound* templateAttribute(std::string_view element, std::string_view attribute) {
    for (const AttributeBound& row : kAttributes)
        if (row.attribute == attribute && hasWord(row.elements, element, ' ')) return &row;
    return nullptr;
}

// Falls back to 0 without a message. valueFault reports the bad number through the same
// parseNumber, so both agree on what a number is.
double numberValue(std::string_view value) {
    double v = 0;
    return parseNumber(value, v) ? v : 0;
}

bool flagValue(std::string_view value) {
    const std::string v = lower(trimmed(value));
    return v == "true" || v == "1";
}

std::string pictureSizeFault(long long width, long long height) {
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return "图片太大（" + std::to_string(width) + "×" + std::to_string(height) + " 像素，每边最多 " + std::to_string(kMaxPictureSide) + "）";
    return {};
}

// Judges by the header alone, without decoding pixels, so a small file that declares a huge
// picture is refused at little cost.
std::string pictureFault(std::string_view bytes) {
    long long width = 0, height = 0;
    if (!pictureSize(bytes, width, height)) return "图片不是 PNG、JPEG、GIF 或 BMP 格式";
    return pictureSizeFault(width, height);
}

ValueFault valueFault(const AttributeBound& bound, std::string_view element, std::string_view value) {
    const std::size_t length = characters(value);
    switch (bound.kind) {
    case ValueKind::Number: {
        double v = 0;
        // A value below zero counts as unreadable, not as out of range; 0 and bound.most
        // themselves are accepted.
        if (!parseNumber(value, v) || v < 0)
            return unreadable(whose(element, bound) + "“" + excerpt(value) + "”不是有效的数值");
        if (v > bound.most)
            return beyond(whose(element, bound) + "“" + excerpt(value) + "”超出范围（0 到 " + numberText(bound.most) + "）");
        return {};
    }
    case ValueKind::Flag:
        if (!chosen("true|false|1|0", value))
            return unreadable(whose(element, bound) + "“" + excerpt(value) + "”不是 true 或 false");
        return {};
    case ValueKind::Choice:
        // An empty choice passes, while an empty flag above does not; templateBoundsFault asks
        // separately for the kind that a band needs.
        if (!trimmed(value).empty() && !chosen(bound.choices, value))
            return unreadable(whose(element, bound) + "“" + excerpt(value) + "”未知（可用 " + choicesText(bound.choices) + "）");
        return {};
    case ValueKind::Choices: {
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(','), rest.size());
            const std::string word = trimmed(rest.substr(0, end));
            // Empty words are passed over, so "left,,top" reads like "left,top"; each other word
            // must be in the list.
            if (!word.empty() && !chosen(bound.choices, word))
                return unreadable(whose(element, bound) + "“" + excerpt(value) + "”未知（可用 " + choicesText(bound.choices) + "）");
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return {};
    }
    case ValueKind::Name:
    case ValueKind::Expression:
    case ValueKind::Text: {
        // an expression's own fault first: it says more than the length of the text around it
        if (bound.kind != ValueKind::Name)
            if (std::string fault = textFault(value, bound.kind == ValueKind::Expression); !fault.empty())
                return beyond(whose(element, bound) + "：" + fault);
        if (length > static_cast<std::size_t>(bound.most))
            return beyond(whose(element, bound) + "太长（" + std::to_string(length) + " 个字符，最多 " + numberText(bound.most) + " 个）：“" +
                          excerpt(value) + "”");
        // Line breaks and tabs belong to a text's content; in a name or an expression attribute
        // they are refused with the other control characters.
        const bool breaks = bound.kind == ValueKind::Text;
        if (std::any_of(value.begin(), value.end(), [&](char c) { return controlCharacter(c, breaks); }))
            return beyond(whose(element, bound) + "含有控制字符：“" + excerpt(value) + "”");
        return {};
    }
    case ValueKind::Picture: {
        if (trimmed(value).empty()) return {};
        bool ok = false;
        const std::string bytes = base64Decoded(value, ok);
        if (!ok) return beyond(whose(element, bound) + "不是 base64 编码");
        if (std::string fault = pictureFault(bytes); !fault.empty()) return beyond(whose(element, bound) + "：" + fault);
        return {};
    }
    }
    return {};
}

// Estimates the steps eval would charge with kWorkRows rows in each dataset. Sum(a.X * a.Y) has
// two fields and one operator, 3 steps a row, and so costs 1 + 3 * kWorkRows; another Sum around
// it multiplies that by kWorkRows again.
std::int64_t expressionWork(std::string_view t) {
    // The parts are counted as the report's parser makes them; each pair of parentheses is a frame
    // whose work its caller takes whole (a group), plus one (a call), or once per row (an aggregate,
    // whose first argument alone is evaluated).
    struct Frame {
        // first holds the work done up to the first comma and is -1 until one is met; later commas
        // leave it alone.
        std::int64_t work = 0, first = -1;
        bool call = false, aggregate = false;
    };
    std::vector<Frame> frames(1);
    const auto close = [&] {
        const Frame f = frames.back();
        frames.pop_back();
        // Without a comma the frame's whole work is the one argument. Empty brackets leave it at
        // 0, so Count() costs a single step.
        const std::int64_t work = f.aggregate ? plus(1, times(kWorkRows, f.first >= 0 ? f.first : f.work)) : f.call ? plus(1, f.work) : f.work;
        frames.back().work = plus(frames.back().work, work);
    };
    const auto part = [&] { frames.back().work = plus(frames.back().work, 1); };
    const auto skipSpace = [&](std::size_t j) {
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        return j;
    };
    // A quote that is never closed runs to the end of the text, so the scan still ends; the parser
    // is what refuses it.
    const auto pastQuote = [&](std::size_t j) {   // j at the opening quote
        const std::size_t end = t.find(t[j], j + 1);
        return end == std::string_view::npos ? t.size() : end + 1;
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\'' || c == '"') {
            i = pastQuote(i);
            part();
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
            part();
        } else if (identByte(c)) {
            const std::size_t start = i;
            while (i < t.size() && identByte(t[i])) ++i;
            std::size_t j = skipSpace(i);
            if (j < t.size() && t[j] == '(') {
                frames.push_back({0, -1, true, isAggregate(t.substr(start, i - start))});
                i = j + 1;
                continue;
            }
            // A dataset and its field make one node in the parser's tree, so the pair is counted
            // as one step.
            if (j < t.size() && t[j] == '.') {   // dataset.FIELD, dataset."别名"
                j = skipSpace(j + 1);
                if (j < t.size() && t[j] == '"') {
                    j = pastQuote(j);
                } else {
                    while (j < t.size() && identByte(t[j])) ++j;
                }
                i = j;
            }
            part();
        } else {
            // Only a bracket with no name before it gets here, since the name branch above has
            // consumed the one of a call. An unmatched closing bracket is ignored, because close()
            // needs a frame below to add its work to.
            if (c == '(') frames.push_back({});
            else if (c == ')' && frames.size() > 1) close();
            else if (c == ',' && frames.back().first < 0) frames.back().first = frames.back().work;
            else if (c == '+' || c == '-' || c == '*' || c == '/') part();
            ++i;
        }
    }
    while (frames.size() > 1) close();
    return frames.front().work;
}

std::string printWorkFault(std::int64_t budget) {
    return "打印已停止：这一页（或这次导出）的计算量超过 " + stepsText(budget) + "，请简化打印样式中的表达式";
}

// Either argument may be 0 to test the other alone: templateBoundsFault passes the bytes before
// parsing anything, and the items as it counts them.
std::string templateSizeFault(std::size_t bytes, int items) {
    if (bytes > kMaxTemplateBytes)
        return "报表模板太大（" + std::to_string(bytes / 1024) + " KB，最多 " + std::to_string(kMaxTemplateBytes / 1024) + " KB）";
    if (items > kMaxTemplateItems) return "报表模板的项目超过 " + std::to_string(kMaxTemplateItems) + " 个";
    return {};
}

std::string expressionBoundsFault(std::string_view text) {
    // Length is tested first, so the scans below run over a text of bounded size.
    const std::size_t length = characters(text);
    if (length > static_cast<std::size_t>(kMaxExpressionLength))
        return "报表表达式太长（" + std::to_string(length) + " 个字符，最多 " + std::to_string(kMaxExpressionLength) + " 个）：“" +
               excerpt(text) + "”";
    int depth = 0;
    char quote = 0;
    for (const char c : text) {
        // Brackets inside quotes are text and add no depth, and a quote is closed by its own kind
        // alone, as in the parser.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' && ++depth > kMaxExpressionDepth) {
            return "报表表达式的括号嵌套超过 " + std::to_string(kMaxExpressionDepth) + " 层：“" + excerpt(text) + "”";
        } else if (c == ')' && depth > 0) {
            --depth;
        }
    }
    if (expressionWork(text) > kMaxWork)
        return "报表表达式的计算量超过 " + stepsText(kMaxWork) + "（按每个数据集 " + std::to_string(kWorkRows) +
               " 行计；汇总函数里每套一层汇总函数，每一行都要把所有行再算一遍）：“" + excerpt(text) + "”";
    return {};
}

std::string templateBoundsFault(std::string_view xml) {
    if (std::string fault = templateSizeFault(xml.size(), 0); !fault.empty()) return fault;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype)) return "报表模板无法读取";
    const pugi::xml_node root = doc.document_element();
    if (!root || std::strcmp(root.name(), "report") != 0) return "报表模板无法读取：没有 <report> 元素";
    // every attribute of an element, and its content where the report reads it
    const auto elementFault = [](const pugi::xml_node& n) -> std::string {
        for (const pugi::xml_attribute a : n.attributes()) {
            const AttributeBound* bound = templateAttribute(n.name(), a.name());
            if (!bound) return "报表模板中 <" + std::string(n.name()) + "> 没有属性“" + excerpt(a.name()) + "”";
            if (ValueFault fault = valueFault(*bound, n.name(), a.value())) return fault.text;
        }
        // child_value() gives an empty string when there is no text, so an element without content
        // is judged as if it were empty.
        if (const AttributeBound* content = templateAttribute(n.name(), ""))
            if (ValueFault fault = valueFault(*content, n.name(), n.child_value())) return fault.text;
        return {};
    };
    const auto unknownElement = [](const pugi::xml_node& n) { return "报表模板中没有元素 <" + excerpt(n.name()) + ">"; };
    if (std::string fault = elementFault(root); !fault.empty()) return fault;
    int items = 0, bands = 0, groups = 0;
    for (const pugi::xml_node child : root.children()) {
        // Comments and stray text between the elements are passed over, not refused.
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = child.name();
        if (name != "font" && name != "page" && name != "band") return unknownElement(child);
        if (std::string fault = elementFault(child); !fault.empty()) return fault;
        if (name != "band") continue;
        if (++bands > kMaxTemplateBands) return "报表模板的区域超过 " + std::to_string(kMaxTemplateBands) + " 个";
        // elementFault has already refused unknown kinds but lets an empty one by, so a missing or
        // blank kind is caught here. Case and blanks around it are ignored, as in chosen().
        const std::string kind = lower(trimmed(child.attribute("kind").value()));
        if (kind.empty()) return "报表模板中 <band> 没有区域类型";
        if (kind == "groupheader") {
            // The condition is demanded of group headers alone; on another band it may be absent,
            // but is checked as an expression when present.
            if (trimmed(child.attribute("condition").value()).empty()) return "报表模板中的分组头没有分组条件";
            if (++groups > kMaxGroupLevels) return "报表模板的分组超过 " + std::to_string(kMaxGroupLevels) + " 层";
        }
        for (const pugi::xml_node item : child.children()) {
            if (item.type() != pugi::node_element) continue;
            // Items are counted over all bands together, and before their own checks, so the first
            // one past the limit ends the walk.
            if (std::string fault = templateSizeFault(0, ++items); !fault.empty()) return fault;
            if (!hasWord(kItems, item.name(), ' ')) return unknownElement(item);
            if (std::string fault = elementFault(item); !fault.empty()) return fault;
            for (const pugi::xml_node inner : item.children())
                if (inner.type() == pugi::node_element) return unknownElement(inner);
        }
    }
    return {};
}

} // namespace zembra::report
