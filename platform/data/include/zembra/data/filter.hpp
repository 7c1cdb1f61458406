#pragma once

#include <zembra/data/field.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::data {

// A parsed row filter in the language that the screens write:
//
//   expr    := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | primary
//   primary := "(" expr ")" | operand rest
//   rest    := (= | <> | != | < | > | <= | >=) operand
//            | [NOT] LIKE operand | IS [NOT] NULL | [NOT] IN "(" operand { "," operand } ")"
//   operand := field name | 'text' ('' inside for a quote) | number | NULL | TRUE | FALSE
//
// Keywords and field names are matched without regard to case. LIKE takes % (any run) and _ (one
// character). A comparison with NULL is false, as in SQL.
class Filter {
public:
    // Parses and binds the field names to `fields`. Throws DataError for a malformed text or a
    // field that `fields` does not have.
    static std::shared_ptr<const Filter> parse(std::string_view text, const std::vector<Field>& fields);

    // `noCase` compares text without regard to ASCII case.
    bool matches(const std::vector<Value>& row, bool noCase) const;

    struct Node;
    ~Filter();

private:
    Filter() = default;
    std::unique_ptr<Node> root_;
};

// SQL LIKE over UTF-8 text: % any run, _ one character (code point).
bool likeMatch(std::string_view text, std::string_view pattern, bool noCase);

} // namespace zembra::data
