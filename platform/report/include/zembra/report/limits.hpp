// How large a template and its expressions may be, and how much they may compute. A print style is
// written by one user and read by every client that prints with it, and by the server when it is
// saved; a style beyond these bounds is refused when saved, and an expression beyond them is left
// out of a print (the rest prints). Plain C++: the server checks styles without the report layer's Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zembra::report {

inline constexpr std::size_t kMaxTemplateBytes = 4u << 20;   // pictures stored inside included
inline constexpr int kMaxTemplateItems = 5000;
inline constexpr int kMaxExpressionLength = 1000;             // characters
inline constexpr int kMaxExpressionDepth = 32;                // parentheses inside each other

// The work of an expression is counted in steps: each part evaluated (a number, a text, a field, an
// operator, a call) is one, and an aggregate (Sum, Count, Avg, Max, Min) evaluates its argument once
// for each row it walks. A style's expression is reckoned on datasets of kWorkRows rows, each
// aggregate walking them anew for every row of an aggregate around it (so Sum(Sum(x)) is a million
// steps), and may take at most kMaxWork; a print counts what it really computes (an aggregate's
// value is kept once computed) and stops at kMaxWork steps for one page, one reading or export.
inline constexpr int kWorkRows = 1000;
inline constexpr std::int64_t kMaxWork = 100'000'000;

// The fault of a template of this many bytes or items, or empty.
std::string templateSizeFault(std::size_t bytes, int items);

// The steps of one evaluation of an expression on datasets of kWorkRows rows, reckoned as above;
// anything beyond kMaxWork answers kMaxWork + 1. `text` need not be a valid expression.
std::int64_t expressionWork(std::string_view text);

// The fault of one expression's size, nesting or work in the words a clerk reads, or empty.
// `text` is UTF-8 (the report layer hands its QString as UTF-8).
std::string expressionBoundsFault(std::string_view text);

// What a print says when one page, reading or export of it computed more than `budget` steps.
std::string printWorkFault(std::int64_t budget);

// The first fault of a template's size, its item count or one of its expressions (texts, barcodes,
// picture fields, group conditions), or empty when it is within bounds. The XML must be readable.
std::string templateBoundsFault(std::string_view xml);

} // namespace zembra::report
