// How large a template, its attributes and its expressions may be, and how much they may compute. A
// print style is written by one user and read by every client that prints with it, and by the server
// when it is saved; a style beyond these bounds is refused when saved, and what is beyond them in a
// stored one is left out of a print (an item or a band; the rest prints). Plain C++: the server checks
// styles without the report layer's Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zembra::report {

inline constexpr std::size_t kMaxTemplateBytes = 4u << 20;   // pictures stored inside included
inline constexpr int kMaxTemplateItems = 5000;
inline constexpr int kMaxTemplateBands = 100;
inline constexpr int kMaxGroupLevels = 16;                    // group headers
inline constexpr double kMaxLength = 2000;                    // millimetres: the page, a band, an item's box
inline constexpr double kMaxFontSize = 200;                   // points
inline constexpr double kMaxLineWidth = 10;                   // millimetres
inline constexpr int kMaxFormatLength = 64;                   // characters of a number's or a date's format
inline constexpr int kMaxTextLength = 4000;                   // characters of a text item, expressions included
inline constexpr int kMaxBarcodeLength = 1000;                // characters of a bar code's content as written
inline constexpr int kMaxNameLength = 100;                    // the report's, a dataset's name
inline constexpr int kMaxFontNameLength = 64;
inline constexpr int kMaxPictureSide = 4096;                  // pixels: a picture stored in a template or read from a field
inline constexpr int kMaxExpressionLength = 1000;             // characters
inline constexpr int kMaxExpressionDepth = 32;                // parentheses inside each other

// The work of an expression is counted in steps: each part evaluated (a number, a text, a field, an
// operator, a call) is one, and an aggregate (Sum, Count, Avg, Max, Min) evaluates its argument once
// for each row it walks. A style's expression is reckoned on datasets of kWorkRows rows, each
// aggregate walking them anew for every row of an aggregate around it (so Sum(Sum(x)) is a million
// steps), and may take at most kMaxWork; a print counts what it really computes (an aggregate's
// value is kept once computed) and stops at kMaxWork steps for one page, one reading or export.
// Formatting counts as computing: a value written through a format takes a step for each character
// of the format and of the text it makes, each text an item prints a step for each character, and a
// picture read from a field a step for each of its bytes and pixels.
inline constexpr int kWorkRows = 1000;
inline constexpr std::int64_t kMaxWork = 100'000'000;

// The fault of a template of this many bytes or items, or empty.
std::string templateSizeFault(std::size_t bytes, int items);

// Everything the report reads of a template is an attribute of one of its elements or the content of
// an item, and each has its bound: the reader reads nothing else (template.cpp asks for each value by
// its row here), and the save refuses an element or attribute that has no row.
enum class ValueKind {
    Number,       // a decimal number from 0 to `most`
    Flag,         // true, false, 1 or 0
    Choice,       // one of `choices` ("|" between them), in any case
    Choices,      // any of `choices`, "," between them ("left,bottom")
    Name,         // at most `most` characters, none a control character
    Expression,   // one expression, or a text with [expression] parts, of at most `most` characters, each within the expressions' bounds
    Text,         // a text with [expression] parts of at most `most` characters, each within the expressions' bounds; line breaks and tabs allowed
    Picture,      // a PNG, JPEG, GIF or BMP picture in base64, at most kMaxPictureSide pixels a side
};

struct AttributeBound {
    std::string_view elements;    // the elements that carry it, " " between them
    std::string_view attribute;   // empty: the element's content
    std::string_view caption;     // what a clerk calls it
    ValueKind kind;
    double most = 0;              // Number: the largest value; Name, Expression, Text: characters
    std::string_view choices = {};
};

// Every attribute and content the report reads.
std::span<const AttributeBound> templateAttributes();
// The row of `element`'s `attribute` (empty: its content), or none when the report reads no such thing.
const AttributeBound* templateAttribute(std::string_view element, std::string_view attribute);

// What is wrong with a value: none; not a value of its kind at all (not a number, not one of its
// choices: the template cannot be read); or beyond its bound (too long, too large: what carries it is
// left out of a print).
struct ValueFault {
    enum Kind { None, Unreadable, Beyond } kind = None;
    std::string text;   // in the words a clerk reads, naming the element and what it is
    explicit operator bool() const { return kind != None; }
};
ValueFault valueFault(const AttributeBound& bound, std::string_view element, std::string_view value);

// A Number value as the report reads it (valueFault says whether it is one).
double numberValue(std::string_view value);
// A Flag value as the report reads it.
bool flagValue(std::string_view value);

// The fault of a picture's bytes (the format known and its size within bounds), or empty.
std::string pictureFault(std::string_view bytes);
// The fault of a picture of this many pixels, or empty.
std::string pictureSizeFault(long long width, long long height);

// The steps of one evaluation of an expression on datasets of kWorkRows rows, reckoned as above;
// anything beyond kMaxWork answers kMaxWork + 1. `text` need not be a valid expression.
std::int64_t expressionWork(std::string_view text);

// The fault of one expression's size, nesting or work in the words a clerk reads, or empty.
// `text` is UTF-8 (the report layer hands its QString as UTF-8).
std::string expressionBoundsFault(std::string_view text);

// What a print says when one page, reading or export of it computed more than `budget` steps.
std::string printWorkFault(std::int64_t budget);

// The first fault of a template: its size, its band, group and item counts, an element or attribute
// the report does not read, or a value beyond its row's bound (expressions included); empty when it
// is within bounds.
std::string templateBoundsFault(std::string_view xml);

} // namespace zembra::report
