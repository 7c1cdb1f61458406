// The database procedures that ExecuteQueryBySP may run, kept as data beside the schema
// (schemas/kvQueryService.procedures).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::query {

struct AllowedProcedure {
    std::string name;                           // upper case, as the database knows it
    std::vector<std::string> userParameters;    // inputs that take the session's user id
    std::vector<std::string> ownUserParameters; // inputs that take it when the user may see only his own bills
    std::vector<std::string> costColumns;       // outputs a user who may not see cost is sent NULL in
    std::vector<std::string> harmlessColumns;   // outputs named like a cost that hold none (the line says why)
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
