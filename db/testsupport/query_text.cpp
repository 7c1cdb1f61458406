/*
 * Turns query results into plain strings that tests can compare; queryText takes the first cell of
 * what queryRows returns.
 */
#include "zembra/db/query_text.hpp"

#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

namespace zembra::db {

std::vector<std::vector<std::string>> queryRows(fb::Attachment& att, const std::string& sql) {
    fb::Transaction tr(att);
    fb::Statement st(att, tr, sql);
    st.open(tr);
    std::vector<std::vector<std::string>> out;
    while (st.fetch()) {
        std::vector<std::string> row;
        for (int c = 0; c < st.columnCount(); ++c) {
            // Blanks are trimmed whatever the column type, so a VARCHAR loses its trailing ones
            // too.
            std::string v = st.isNull(c) ? "<null>" : st.getValue(c).asString();
            while (!v.empty() && v.back() == ' ') v.pop_back();
            row.push_back(std::move(v));
        }
        out.push_back(std::move(row));
    }
    tr.commit();
    return out;
}

// Fetches the whole result first. A NULL cell gives "<null>", which keeps it apart from no row.
std::string queryText(fb::Attachment& att, const std::string& sql) {
    auto r = queryRows(att, sql);
    return r.empty() || r.front().empty() ? "<none>" : r.front().front();
}

} // namespace zembra::db
