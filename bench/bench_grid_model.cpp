// The grid model of the master-data lists over 100,000 rows: every cell's display text read through
// the model and the rows sorted by the name column through it, end to end, against the same walk
// and sort on the bare dataset.
#include "ratio_reporter.hpp"

#include "kv/client/BaseInfo.hpp"

#include <QCoreApplication>

#include <random>

namespace bench = zembra::bench;
namespace zd = zembra::data;
using namespace kv::client;

namespace {

constexpr int kRows = 100000;

const std::vector<TkvColumnDecl> kColumns = {
    {"clName", "名称", "NAME_"}, {"clCode", "编码", "CODE_"},     {"clPY", "拼音码", "PY_"},
    {"clShop", "门店", "SHOP_ID"}, {"clAccount", "科目", "ACCOUNT_ID"}, {"clRemark", "备注", "REMARK"},
};

zd::Dataset MakeRows() {
    zd::Dataset ds("PAYMENTTYPE", {{.name = "ID_", .type = zd::FieldType::BigInt, .key = true},
                                   {.name = "NAME_", .type = zd::FieldType::String, .size = 40},
                                   {.name = "CODE_", .type = zd::FieldType::String, .size = 40},
                                   {.name = "PY_", .type = zd::FieldType::String, .size = 40},
                                   {.name = "SHOP_ID", .type = zd::FieldType::BigInt},
                                   {.name = "ACCOUNT_ID", .type = zd::FieldType::BigInt},
                                   {.name = "REMARK", .type = zd::FieldType::String, .size = 200}});
    std::mt19937 random(11);
    ds.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(random() % 1000000);
        ds.appendLoadedRow({zd::Value(std::int64_t{i + 1}), zd::Value("支付方式" + n), zd::Value("C" + n), zd::Value("ZFFS" + n),
                            zd::Value(std::int64_t{2}), zd::Value(std::int64_t{1001 + i % 7}), zd::Value(std::string("备注"))});
    }
    ds.loaded();
    return ds;
}

zd::Dataset& Rows() {
    static zd::Dataset rows = MakeRows();
    return rows;
}

// The bare dataset: sorted by name, every shown cell's text read in view order.
void BM_DatasetWalkAndSort(benchmark::State& state) {
    auto& ds = Rows();
    std::vector<int> fields;
    for (const auto& c : kColumns) fields.push_back(ds.fieldIndex(c.field));
    bool descending = false;
    for (auto _ : state) {
        ds.sortBy(std::vector<zd::SortKey>{{"NAME_", descending}});
        descending = !descending;
        std::size_t chars = 0;
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            const auto& row = ds.visibleRow(r).values;
            for (int f : fields) chars += static_cast<std::size_t>(ValueText(row[static_cast<std::size_t>(f)]).size());
        }
        benchmark::DoNotOptimize(chars);
    }
}

// The same through the grid model: sort() on the name column, data() of every cell.
void BM_GridModelWalkAndSort(benchmark::State& state) {
    TkvGridModel model(Rows(), kColumns);
    bool descending = false;
    for (auto _ : state) {
        model.sort(0, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        descending = !descending;
        std::size_t chars = 0;
        const int rows = model.rowCount(), columns = model.columnCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) chars += static_cast<std::size_t>(model.data(model.index(r, c)).toString().size());
        benchmark::DoNotOptimize(chars);
    }
}

BENCHMARK(BM_DatasetWalkAndSort)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GridModelWalkAndSort)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "BM_DatasetWalkAndSort", {"BM_GridModelWalkAndSort"},
                       "The grid model over 100,000 rows, walked and sorted, as a ratio to the bare dataset (goal at most 1.5 x):");
    return 0;
}
