// How large a template and its expressions may be. A print style is written by one user and read
// by every client that prints with it, and by the server when it is saved; a style beyond these
// bounds is refused when saved, and an expression beyond them is left out of a print (the rest
// prints). Plain C++: the server checks styles without the report layer's Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembra::report {

inline constexpr std::size_t kMaxTemplateBytes = 4u << 20;   // pictures stored inside included
inline constexpr int kMaxTemplateItems = 5000;
inline constexpr int kMaxExpressionLength = 1000;             // characters
inline constexpr int kMaxExpressionDepth = 32;                // parentheses inside each other

// The fault of a template of this many bytes or items, or empty.
std::string templateSizeFault(std::size_t bytes, int items);

// The fault of one expression's size or nesting in the words a clerk reads, or empty.
// `text` is UTF-8 (the report layer hands its QString as UTF-8).
std::string expressionBoundsFault(std::string_view text);

// The first fault of a template's size, its item count or one of its expressions (texts, barcodes,
// picture fields, group conditions), or empty when it is within bounds. The XML must be readable.
std::string templateBoundsFault(std::string_view xml);

} // namespace zembra::report
