#pragma once

// The page counts of an attachment, as the engine keeps them: exact whatever the machine's load, so
// that two runs on a busy machine can be compared where their times cannot.

#include "zembra/fb/attachment.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>

namespace zembra::bench {

struct PageCounts {
    std::int64_t fetches = 0, marks = 0, writes = 0;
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

} // namespace zembra::bench
