// The data set of every report benchmark: the demo account set plus 10,000 base goods (and 1,000
// boxes of 12 of them) in a goods class tree of 10 classes of 10 sub-classes each, 300 customers
// and 50 suppliers, and 100,000 bills of 10 lines (1,000,000 bill lines) dated over 2025 — about
// 70 % sales, 10 % purchases, 10 % retail, 5 % sale returns, 2.5 % retail returns, 2.5 %
// purchase returns — each posted by P_AUDITBILL_EX. Making it takes a long while, so it is made
// once into a database file under the build folder and reused; a benchmark works on a copy.
#pragma once

#include <cstdint>
#include <string>

namespace zembra::bench {

struct ReportData {
    static constexpr int kGoods = 10000;
    static constexpr int kBills = 100000;
    static constexpr int kLinesPerBill = 10;
    static constexpr std::int64_t kFirstGoods = 20'000'000;   // base goods kFirstGoods .. + kGoods - 1
    static constexpr std::int64_t kFirstBox = 20'100'000;     // box of goods k: kFirstBox + k / 10
    static constexpr std::int64_t kFirstClass = 19'000'000;   // top classes; their sub-classes follow
    static constexpr std::int64_t kFirstCustomer = 19'100'000;
    static constexpr std::int64_t kFirstSupplier = 19'200'000;
    static constexpr std::int64_t kFirstBill = 30'000'000;
    static constexpr const char* kYearStart = "2025-01-01";
    static constexpr const char* kYearEnd = "2025-12-31";
};

// The path of the cached data set, made first when it is missing (the steps built into the
// program are applied to a cached file that an older build made). Progress goes to standard error.
std::string ReportBenchDatabase();

// Copies the cached data set over `path` (e.g. the database of a bench::DemoServer before it starts).
void CopyReportBenchDatabase(const std::string& path);

} // namespace zembra::bench
