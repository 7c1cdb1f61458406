#pragma once

// The page counts of an attachment, as the engine keeps them: exact whatever the machine's load, so
// that two runs on a busy machine can be compared where their times cannot.

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zembra::bench {

struct PageCounts {
    std::int64_t fetches = 0, marks = 0, writes = 0;
    std::int64_t reads = 0;  // fetches that missed the engine's page cache
};

// The pages this attachment has fetched, marked dirty and written so far.
inline PageCounts pageCounts(fb::Attachment& att) {
    fb::Transaction tr(att);
    fb::Statement st(att, tr,
                     "SELECT I.MON$PAGE_FETCHES, I.MON$PAGE_MARKS, I.MON$PAGE_WRITES FROM MON$ATTACHMENTS A "
                     "JOIN MON$IO_STATS I ON I.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    st.open(tr);
    st.fetch();
    const PageCounts out{st.getInt64(0), st.getInt64(1), st.getInt64(2)};
    st.close();
    tr.commit();
    return out;
}

// What the whole database has done since it was opened, every attachment's work together (the
// engine's own included): transactions begun, pages fetched, marked dirty and written. With forced
// writes a page written is a synchronous write: what a commit waits for.
struct DatabaseCounts {
    std::int64_t transactions = 0;
    PageCounts pages;
};

inline DatabaseCounts databaseCounts(fb::Attachment& att) {
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr,
                     "SELECT D.MON$NEXT_TRANSACTION, I.MON$PAGE_FETCHES, I.MON$PAGE_MARKS, I.MON$PAGE_WRITES, I.MON$PAGE_READS "
                     "FROM MON$DATABASE D JOIN MON$IO_STATS I ON I.MON$STAT_ID = D.MON$STAT_ID");
    st.open(tr);
    st.fetch();
    const DatabaseCounts out{st.getInt64(0), {st.getInt64(1), st.getInt64(2), st.getInt64(3), st.getInt64(4)}};
    st.close();
    tr.commit();
    return out;
}

// What the whole database has done to each table since it was opened (every attachment's work):
// records read (in order or by an index), inserted, updated and deleted, the older versions of
// records it had to read to reach the one a transaction sees (a chain the collector has not cut),
// and the older versions (purges) and deleted records (expunges) that collection removed.
struct RecordCounts {
    std::int64_t reads = 0, inserts = 0, updates = 0, deletes = 0, backVersionReads = 0, purges = 0, expunges = 0;
};

inline std::map<std::string, RecordCounts> tableCounts(fb::Attachment& att) {
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr,
                     "SELECT TRIM(T.MON$TABLE_NAME), R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS, R.MON$RECORD_INSERTS, "
                     "R.MON$RECORD_UPDATES, R.MON$RECORD_DELETES, R.MON$BACKVERSION_READS, R.MON$RECORD_PURGES, R.MON$RECORD_EXPUNGES "
                     "FROM MON$TABLE_STATS T "
                     "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID WHERE T.MON$STAT_GROUP = 0");
    st.open(tr);
    std::map<std::string, RecordCounts> out;
    while (st.fetch())
        out[st.getString(0)] = {st.getInt64(1), st.getInt64(2), st.getInt64(3), st.getInt64(4),
                                st.getInt64(5), st.getInt64(6), st.getInt64(7)};
    st.close();
    tr.commit();
    return out;
}

// The database header's transaction markers: the oldest interesting (OIT), oldest active (OAT) and
// oldest snapshot (OST) transactions and the next one. Collection removes only the versions older
// than the OST, so a gap between OST and next that keeps growing is a transaction held open.
struct TransactionMarkers {
    std::int64_t oldestInteresting = 0, oldestActive = 0, oldestSnapshot = 0, next = 0;
};

inline TransactionMarkers transactionMarkers(fb::Attachment& att) {
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr,
                     "SELECT MON$OLDEST_TRANSACTION, MON$OLDEST_ACTIVE, MON$OLDEST_SNAPSHOT, MON$NEXT_TRANSACTION FROM MON$DATABASE");
    st.open(tr);
    st.fetch();
    const TransactionMarkers out{st.getInt64(0), st.getInt64(1), st.getInt64(2), st.getInt64(3)};
    st.close();
    tr.commit();
    return out;
}

// The CPU time a process has used (user and system), in milliseconds; 0 when it cannot be read.
inline double processCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace zembra::bench
