// What the Firebird layer costs over the raw OO API: a prepared INSERT and a prepared SELECT of
// 100 rows, each done both ways against the same embedded database. Prints the ratio
// layer / raw for both (the goal is at most 1.05).
#include "zembra/db/temp_database.hpp"
#include "zembra/fb/fb.hpp"

#include <benchmark/benchmark.h>
#include "ratio_reporter.hpp"
#include <firebird/Interface.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>

namespace {

using namespace zembra;

constexpr const char* kInsertSql = "insert into bench_ins (id, name, amount, created) values (?, ?, ?, ?)";
constexpr const char* kSelectSql =
    "select id, name, amount, created from bench_t where id between ? and ? order by id";
constexpr int kSelectRows = 100;
// Must stay larger than kSelectRows: the select benchmarks take the difference as the modulus for
// their starting id.
constexpr int kPreloaded = 10000;

// One database for the whole run: bench_t holds kPreloaded rows to select, bench_ins takes the
// inserts (rolled back at the end of each run) so that they do not disturb the selects.
struct Database {
    db::TempDatabase temp{db::TempDatabase::Options{.steps = false}};
    Database() {
        fb::Attachment att = temp.attach();
        // Both tables get the same columns, so the inserts write the row shape that the selects
        // read.
        for (const char* table : {"bench_t", "bench_ins"})
            att.executeImmediate(std::string("create table ") + table +
                                 " (id integer not null primary key, name varchar(40), amount numeric(18,4), created timestamp)");
        fb::Transaction tr(att);
        fb::Statement ins(att, tr, "insert into bench_t (id, name, amount, created) values (?, ?, ?, ?)");
        for (int i = 1; i <= kPreloaded; ++i)
            ins.set(0, i).set(1, "商品名称 " + std::to_string(i)).set(2, fb::Numeric(i * 125, 4))
                .set(3, fb::Timestamp::fromFields(2024, 1, 1, 12)).execute(tr);
        // The benchmarks read through attachments of their own, which see these rows only once
        // they are committed.
        tr.commit();
    }
};

// Built on the first call. main makes that call before the benchmarks run, which keeps the loading
// of bench_t out of their times.
Database& database() {
    static Database d;
    return d;
}

// Shared by both insert benchmarks and never reset, so no id repeats within a transaction and the
// primary key of bench_ins holds.
int nextId = 0;

// ---------------------------------------------------------------- raw OO API

struct Raw {
    // The members initialize in declaration order, and each one here needs those above it: the
    // status comes from master, and st wraps that status.
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* status = master->getStatus();
    Firebird::CheckStatusWrapper st{status};
    Firebird::IProvider* prov = master->getDispatcher();
    Firebird::IAttachment* att = nullptr;
    Firebird::ITransaction* tra = nullptr;

    // CheckStatusWrapper makes API calls record an error in st instead of throwing, and the next
    // call through st clears it. Call this before that next call, or the error is lost. A message
    // longer than the buffer is cut short.
    void check() {
        if (st.getState() & Firebird::IStatus::STATE_ERRORS) {
            char buf[512];
            master->getUtilInterface()->formatStatus(buf, sizeof buf, &st);
            throw std::runtime_error(buf);
        }
    }

    explicit Raw(const std::string& path) {
        Firebird::IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        att = prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        check();
        dpb->dispose();
        // A writable read-committed transaction that reads the latest committed row version and
        // waits on lock conflicts. It lasts as long as the Raw object, so no iteration pays for
        // starting or ending one.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
        tra = att->startTransaction(&st, sizeof tpb, tpb);
        check();
    }
    // The rollback has to precede the detach, and it discards the rows a run inserted. When
    // rollback and detach succeed they also release their interfaces, so neither gets a separate
    // release.
    ~Raw() {
        tra->rollback(&st);
        att->detach(&st);
        prov->release();
        status->dispose();
    }
};

// Byte positions of one column inside a message buffer: its value, and the two-byte indicator that
// tells whether it is null.
struct Slot {
    unsigned offset, nullOffset;
};

// Looks up the layout once per statement, so the timed loops only copy bytes at known offsets.
std::vector<Slot> slots(Raw& r, Firebird::IMessageMetadata* meta) {
    std::vector<Slot> out;
    for (unsigned i = 0, n = meta->getCount(&r.st); i < n; ++i)
        out.push_back({meta->getOffset(&r.st, i), meta->getNullOffset(&r.st, i)});
    r.check();
    return out;
}

void BM_Insert_Raw(benchmark::State& state) {
    Raw r(database().temp.path());
    // Length 0 means the SQL text is null-terminated, and 3 is the SQL dialect.
    Firebird::IStatement* stmt = r.att->prepare(&r.st, r.tra, 0, kInsertSql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    r.check();
    Firebird::IMessageMetadata* meta = stmt->getInputMetadata(&r.st);
    std::vector<Slot> s = slots(r, meta);
    std::vector<unsigned char> buf(meta->getMessageLength(&r.st));
    // The time part counts ten-thousandths of a second: an hour is 3600 * 10000 = 36000000, so
    // this is 12:00, the same moment the layer benchmark inserts.
    ISC_TIMESTAMP created{r.master->getUtilInterface()->encodeDate(2024, 1, 1), 12 * 36000000};
    for (auto _ : state) {
        int id = ++nextId;
        unsigned char* b = buf.data();
        std::memcpy(b + s[0].offset, &id, sizeof id);
        const std::string_view name = "商品名称 插入";
        // A varchar travels as a two-byte length followed by its bytes. The length counts bytes,
        // not characters: this name has 7 characters but takes 19 bytes in UTF-8.
        auto len = static_cast<std::uint16_t>(name.size());
        std::memcpy(b + s[1].offset, &len, 2);
        std::memcpy(b + s[1].offset + 2, name.data(), name.size());
        // The column has scale 4, so the integer 123456 stands for 12.3456, as fb::Numeric(123456,
        // 4) does in the layer version.
        std::int64_t amount = 123456;
        std::memcpy(b + s[2].offset, &amount, sizeof amount);
        std::memcpy(b + s[3].offset, &created, sizeof created);
        // A zero indicator marks the value as not null.
        for (const Slot& sl : s) std::memset(b + sl.nullOffset, 0, sizeof(short));
        stmt->execute(&r.st, r.tra, meta, b, nullptr, nullptr);
        r.check();
    }
    meta->release();
    stmt->free(&r.st);
}

void BM_Select_Raw(benchmark::State& state) {
    Raw r(database().temp.path());
    Firebird::IStatement* stmt = r.att->prepare(&r.st, r.tra, 0, kSelectSql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    r.check();
    Firebird::IMessageMetadata* in = stmt->getInputMetadata(&r.st);
    Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&r.st);
    std::vector<Slot> si = slots(r, in), so = slots(r, out);
    std::vector<unsigned char> ib(in->getMessageLength(&r.st)), ob(out->getMessageLength(&r.st));
    int from = 1;
    for (auto _ : state) {
        int lo = from, hi = from + kSelectRows - 1;
        // Moves the window on by one id and wraps before it leaves the table. The start runs from
        // 1 to 9900, then 9900 % 9900 + 1 gives 1 again. The last window is 9900 to 9999, so each
        // select finds its full 100 rows.
        from = from % (kPreloaded - kSelectRows) + 1;
        std::memcpy(ib.data() + si[0].offset, &lo, sizeof lo);
        std::memcpy(ib.data() + si[1].offset, &hi, sizeof hi);
        std::memset(ib.data() + si[0].nullOffset, 0, 2);
        std::memset(ib.data() + si[1].nullOffset, 0, 2);
        Firebird::IResultSet* rs = stmt->openCursor(&r.st, r.tra, in, ib.data(), out, 0);
        r.check();
        std::int64_t sum = 0;
        while (rs->fetchNext(&r.st, ob.data()) == Firebird::IStatus::RESULT_OK) {
            const unsigned char* b = ob.data();
            std::int32_t id;
            std::uint16_t len;
            std::int64_t amount;
            ISC_TIMESTAMP ts;
            std::memcpy(&id, b + so[0].offset, sizeof id);
            std::memcpy(&len, b + so[1].offset, 2);
            std::string_view name(reinterpret_cast<const char*>(b + so[1].offset + 2), len);
            std::memcpy(&amount, b + so[2].offset, sizeof amount);
            std::memcpy(&ts, b + so[3].offset, sizeof ts);
            // Every column goes into the sum, so the compiler can't drop any of the reads.
            sum += id + static_cast<std::int64_t>(name.size()) + amount + ts.timestamp_date + ts.timestamp_time;
        }
        // The fetch loop ends on an error just as it does after the last row; this check tells the
        // two apart.
        r.check();
        // A successful close also releases the result set.
        rs->close(&r.st);
        r.check();
        benchmark::DoNotOptimize(sum);
    }
    // The metadata and the statement must go before r leaves scope, because its destructor
    // detaches the connection they belong to.
    in->release();
    out->release();
    stmt->free(&r.st);
}

// ---------------------------------------------------------------- the layer

void BM_Insert_Layer(benchmark::State& state) {
    fb::Attachment att = database().temp.attach();
    fb::Transaction tr(att);
    fb::Statement ins(att, tr, "insert into bench_ins (id, name, amount, created) values (:id, :name, :amount, :created)");
    const fb::Timestamp created = fb::Timestamp::fromFields(2024, 1, 1, 12);
    for (auto _ : state) {
        // The parameters are set by name in every iteration, so whatever that costs over fixed
        // offsets counts towards the layer's ratio.
        ins.set("id", ++nextId).set("name", std::string_view("商品名称 插入")).set("amount", fb::Numeric(123456, 4))
            .set("created", created).execute(tr);
    }
}

void BM_Select_Layer(benchmark::State& state) {
    fb::Attachment att = database().temp.attach();
    fb::Transaction tr(att);
    fb::Statement sel(att, tr,
                      "select id, name, amount, created from bench_t where id between :lo and :hi order by id");
    int from = 1;
    for (auto _ : state) {
        sel.set("lo", from).set("hi", from + kSelectRows - 1);
        // Steps through the same windows as BM_Select_Raw, so both read the same ranges.
        from = from % (kPreloaded - kSelectRows) + 1;
        sel.open(tr);
        std::int64_t sum = 0;
        while (sel.fetch()) {
            fb::Timestamp ts = sel.getTimestamp(3);
            // Reads the same four columns as the raw loop. The total itself differs, since dates
            // and times are counted in other units here; it serves only to keep the reads alive.
            sum += sel.getInt64(0) + static_cast<std::int64_t>(sel.getStringView(1).size()) + sel.getNumeric(2).units() +
                   ts.date().sysDays().time_since_epoch().count() + ts.time().sinceMidnight().count();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// main rebuilds these names from "BM_", the operation and "_Raw" or "_Layer", so a new pair has to
// follow that pattern and be added to its list.
BENCHMARK(BM_Insert_Raw);
BENCHMARK(BM_Insert_Layer);
BENCHMARK(BM_Select_Raw);
BENCHMARK(BM_Select_Layer);

} // namespace

int main(int argc, char** argv) {
    // The machine is often busy: by default repeat, interleave the runs and compare medians.
    zembra::bench::initialize(argc, argv, 10);
    database();
    zembra::bench::Medians m = zembra::bench::runBenchmarks();
    std::cout << "\nlayer / raw (goal at most 1.05; the median when repeated):\n";
    for (const char* what : {"Insert", "Select"}) {
        const std::string raw = std::string("BM_") + what + "_Raw", layer = std::string("BM_") + what + "_Layer";
        // A benchmark filter can leave out half of a pair. Without this test, operator[] would
        // insert a zero for the missing name and the ratio would mean nothing.
        if (!m.real.contains(raw) || !m.real.contains(layer)) continue;
        std::cout << "  " << what << ": " << m.real[layer] / m.real[raw] << " real time, "
                  << m.cpu[layer] / m.cpu[raw] << " CPU time\n";
    }
}
