#include "zembra/report/limits.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace zembra::report {

namespace {

std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first characters of an expression, to name it in a message.
std::string excerpt(std::string_view utf8) {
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
        i = end;
    }
    return {};
}

constexpr std::int64_t kWorkCap = kMaxWork + 1;

std::int64_t plus(std::int64_t a, std::int64_t b) { return std::min(a + b, kWorkCap); }   // both at most the cap
std::int64_t times(std::int64_t a, std::int64_t b) { return a != 0 && b > kWorkCap / a ? kWorkCap : std::min(a * b, kWorkCap); }

bool identByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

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

} // namespace

std::int64_t expressionWork(std::string_view t) {
    // The parts are counted as the report's parser makes them; each pair of parentheses is a frame
    // whose work its caller takes whole (a group), plus one (a call), or once per row (an aggregate,
    // whose first argument alone is evaluated).
    struct Frame {
        std::int64_t work = 0, first = -1;
        bool call = false, aggregate = false;
    };
    std::vector<Frame> frames(1);
    const auto close = [&] {
        const Frame f = frames.back();
        frames.pop_back();
        const std::int64_t work = f.aggregate ? plus(1, times(kWorkRows, f.first >= 0 ? f.first : f.work)) : f.call ? plus(1, f.work) : f.work;
        frames.back().work = plus(frames.back().work, work);
    };
    const auto part = [&] { frames.back().work = plus(frames.back().work, 1); };
    const auto skipSpace = [&](std::size_t j) {
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        return j;
    };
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

std::string templateSizeFault(std::size_t bytes, int items) {
    if (bytes > kMaxTemplateBytes)
        return "报表模板太大（" + std::to_string(bytes / 1024) + " KB，最多 " + std::to_string(kMaxTemplateBytes / 1024) + " KB）";
    if (items > kMaxTemplateItems) return "报表模板的项目超过 " + std::to_string(kMaxTemplateItems) + " 个";
    return {};
}

std::string expressionBoundsFault(std::string_view text) {
    const std::size_t length = characters(text);
    if (length > static_cast<std::size_t>(kMaxExpressionLength))
        return "报表表达式太长（" + std::to_string(length) + " 个字符，最多 " + std::to_string(kMaxExpressionLength) + " 个）：“" +
               excerpt(text) + "”";
    int depth = 0;
    char quote = 0;
    for (const char c : text) {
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
    int items = 0;
    for (const pugi::xml_node band : doc.child("report").children("band")) {
        if (std::string fault = textFault(band.attribute("condition").value(), true); !fault.empty()) return fault;
        for (const pugi::xml_node item : band.children()) {
            if (item.type() != pugi::node_element) continue;
            if (std::string fault = templateSizeFault(0, ++items); !fault.empty()) return fault;
            const bool image = std::strcmp(item.name(), "image") == 0;
            if (std::string fault = image ? textFault(item.attribute("field").value(), true) : textFault(item.child_value(), false);
                !fault.empty())
                return fault;
        }
    }
    return {};
}

} // namespace zembra::report
