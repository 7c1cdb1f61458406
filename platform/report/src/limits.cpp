#include "zembra/report/limits.hpp"

#include <pugixml.hpp>

#include <cstring>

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

} // namespace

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
