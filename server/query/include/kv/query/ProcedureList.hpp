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
