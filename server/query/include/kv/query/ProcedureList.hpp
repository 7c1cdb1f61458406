// The database procedures that ExecuteQueryBySP may run, kept as data beside the schema
// (schemas/kvQueryService.procedures).
#pragma once

#include "zembra/data/schema.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::query {

struct AllowedProcedure {
    std::string name;                           // upper case, as the database knows it
    std::vector<std::string> userParameters;    // inputs that take the session's user id
    std::vector<std::string> ownUserParameters; // inputs that take it when the user may see only his own bills
    std::vector<std::string> accountParameters; // inputs naming an account by its id (PARAMETER=account)
    // the kind of every non-integer output (quantity=, sale-money=, cost=, bill-money= with
    // bill-type=, account-money= with account-of=, harmless= with the line's comment saying why):
    // account-of names an output (each row's account) or an input (the account the report is for)
    zembra::data::NumberKinds numbers;
    zembra::data::ReadDeclaration read;         // who may run it (read="..."); undeclared: the administrator
    // inputs a caller sets that name a storehouse, shop, partner or bill (PARAMETER=storehouse, ...),
    // checked as the call gate checks an argument, or declared harmless with the line's comment
    std::vector<std::pair<std::string, std::string>> scopedParameters;
    // outputs whose rows bind to the reader (partner=COLUMN, storehouse=COLUMN): a row naming a
    // partner he may not use or a storehouse he may not use is left out
    std::vector<std::string> partnerColumns;
    std::vector<std::string> storehouseColumns;

    // The scope a caller's value for `input` is checked by ("" when none is declared).
    std::string ScopeOf(std::string_view input) const;
};

class ProcedureList {
public:
    // Reads the list's text: one procedure a line, "#" starts a comment. A malformed line throws.
    static ProcedureList Parse(std::string_view text, std::string_view origin);
    // The entry of that name (any case, trailing blanks ignored), or null.
    const AllowedProcedure* Find(std::string_view name) const noexcept;
    const std::vector<AllowedProcedure>& Entries() const noexcept { return entries_; }

private:
    std::vector<AllowedProcedure> entries_;
};

// The compiled-in list of the query service.
const ProcedureList& QueryProcedures();

} // namespace kv::query
