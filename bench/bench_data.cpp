// What a dataset costs over reading the rows: 100,000 rows of a bill-line shape selected and read
// column by column (the baseline), then the same select filled into a Dataset, written into a
// binary dataset stream and read back, and the rows streamed from the select without a dataset.
// Prints each as a ratio to the baseline.
#include "zembra/data/fill.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/remoting/memory.hpp"

#include <benchmark/benchmark.h>
#include "bench_rows.hpp"
#include "ratio_reporter.hpp"

#include <string>

namespace {

using namespace zembra;

constexpr int kRows = 100000;
const std::string kSelect = std::string("select ") + bench::kBenchRowsColumns + " from bench_rows";

struct Database {
    db::TempDatabase temp{db::TempDatabase::Options{.steps = false}};
    Database() {
        fb::Attachment att = temp.attach();
        att.executeImmediate("create table bench_rows (id_ bigint not null primary key, name_ varchar(100),"
                             " qty numeric(18,4), price double precision, billdate timestamp, remark varchar(200),"
                             " goods_id bigint)");
        fb::Transaction tr(att);
        fb::Statement ins(att, tr, "insert into bench_rows values (?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= kRows; ++i) {
            ins.set(0, i).set(1, "商品名称 " + std::to_string(i)).set(2, fb::Numeric(i * 125, 4)).set(3, i * 0.5)
                .set(4, fb::Timestamp::fromFields(2024, 1, 1 + i % 28, 12));
            if (i % 3 == 0) ins.setNull(5); else ins.set(5, "备注");
            ins.set(6, i % 500).execute(tr);
        }
        tr.commit();
    }
};

Database& database() {
    static Database d;
    return d;
}

// The baseline: every column of every row read into a local, nothing kept.
void BM_ReadRows(benchmark::State& state) {
    fb::Attachment att = database().temp.attach();
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, kSelect);
    for (auto _ : state) {
        st.open(tr);
        benchmark::DoNotOptimize(bench::readBenchRows(st));
        st.close();
    }
}

void BM_FillDataset(benchmark::State& state) {
    fb::Attachment att = database().temp.attach();
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, kSelect);
    for (auto _ : state) {
        st.open(tr);
        data::Dataset ds("BENCH_ROWS");
        data::fillDataset(ds, st);
        st.close();
        benchmark::DoNotOptimize(ds.recordCount());
    }
}

// What a server does to answer for a table: the rows go from the statement straight into the stream.
void BM_StreamRows(benchmark::State& state) {
    fb::Attachment att = database().temp.attach();
    fb::Transaction tr(att, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(att, tr, kSelect);
    for (auto _ : state) {
        st.open(tr);
        data::DatasetStreamWriter out;
        data::streamRows(out, "BENCH_ROWS", data::resultFields(st), st);
        st.close();
        benchmark::DoNotOptimize(out.finish().size());
    }
}

data::Dataset& filled() {
    static data::Dataset ds = [] {
        fb::Attachment att = database().temp.attach();
        fb::Transaction tr(att);
        fb::Statement st(att, tr, kSelect);
        st.open(tr);
        data::Dataset d("BENCH_ROWS");
        data::fillDataset(d, st);
        return d;
    }();
    return ds;
}

void BM_WriteStream(benchmark::State& state) {
    const data::Dataset& ds = filled();
    for (auto _ : state) benchmark::DoNotOptimize(data::writeDataset(ds).size());
}

void BM_ReadStream(benchmark::State& state) {
    const fb::Bytes bytes = data::writeDataset(filled());
    for (auto _ : state) benchmark::DoNotOptimize(data::readDatasets(bytes).size());
}

BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillDataset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStream)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    zembra::remoting::keepFreedMemoryForReuse();  // as kvServer and the client do
    zembra::bench::initialize(argc, argv, 5);
    database();
    zembra::bench::printRatios(zembra::bench::runBenchmarks(), "BM_ReadRows",
                               {"BM_FillDataset", "BM_StreamRows", "BM_WriteStream", "BM_ReadStream"},
                               "per 100,000 rows, against reading them from the database (the median when repeated):");
}
