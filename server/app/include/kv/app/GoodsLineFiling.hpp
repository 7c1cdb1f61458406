// The filing of goods lines. A bill's save logs each line it writes, and each line whose goods it
// changes, in GOODSLINE_NEW (no index); the filing moves that log into GOODSLINE, the lines by their
// goods, many sales' lines at a time, so that the log and its goods index stay small and the lines
// of many sales share the leaves of GOODSLINE's goods index. The readers read the log and GOODSLINE
// together: their answers never wait for the filing.
#pragma once

#include "zembra/data/connection_pool.hpp"

#include <functional>
#include <map>
#include <string>

namespace kv::app {

class GoodsLineFiling {
public:
    explicit GoodsLineFiling(zembra::data::ConnectionManager& connections) : connections_(connections) {}

    // Files the lines of every account set whose connections are defined (the ones used since the
    // server started), each on a pooled connection in a short write transaction of its own that
    // waits for no lock. Nothing while an account-set operation runs (a restore must not find its
    // database attached); none starts meanwhile. A logged line another transaction holds is left
    // for a later run (P_FILE_GOODSLINES does not wait for it). A failure (an account set not
    // upgraded yet) is logged, once while it repeats, and the next account set follows; `stopping`
    // ends the run between account sets.
    void Run(const std::function<bool()>& stopping);

private:
    zembra::data::ConnectionManager& connections_;
    std::map<std::string, std::string> failures_;  // account set -> the failure logged last
};

} // namespace kv::app
