// What the query service's tests share: a client logged in over TCP with the query proxy, and a
// parameter of a query list.
#pragma once

#include "server_fixture.hpp"

#include "kv/query/ProcedureList.hpp"

#include "zembra/data/stream.hpp"

#include <string>
#include <vector>

namespace kvtest {

struct QueryClient : LoggedInChannel {
    explicit QueryClient(std::uint16_t port, std::int64_t user = 10101) : LoggedInChannel(port, user), query(channel) {}
    ::kvLibrary::TkvQueryService_Proxy query;
};

inline ::kvLibrary::kvQueryParam Param(std::string name, rm::Variant value, int condition = 0) {
    ::kvLibrary::kvQueryParam p;
    p.ParamName = std::move(name);
    p.Condition = condition;
    p.ParamValue = std::move(value);
    return p;
}

// The read declarations of every report procedure: with the query service's datasets, what the
// screens of a clerk who may open every report read.
inline std::vector<const data::ReadDeclaration*> EveryReportProcedure() {
    std::vector<const data::ReadDeclaration*> reads;
    for (const auto& p : kv::query::QueryProcedures().Entries()) reads.push_back(&p.read);
    return reads;
}

using Rows = std::vector<std::vector<std::string>>;

// The rows of a result stream's first dataset, every value as text (NULL as "<null>"); none when
// the stream holds no dataset.
inline Rows Decode(const rm::Binary& stream) {
    auto sets = data::readDatasets(stream);
    Rows out;
    if (sets.empty()) return out;
    auto& ds = sets.front();
    for (ds.first(); !ds.eof(); ds.next()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < ds.fields().size(); ++i) row.push_back(ds.value(i).isNull() ? "<null>" : ds.value(i).asString());
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace kvtest
