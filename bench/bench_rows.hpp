#pragma once

// The rows of a bill-line shape that the dataset benchmarks read: the baseline reads every column
// of every row into a local and keeps nothing.

#include "zembra/fb/statement.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace zembra::bench {

constexpr const char* kBenchRowsColumns = "ID_, NAME_, QTY, PRICE, BILLDATE, REMARK, GOODS_ID";

// Reads the open statement's rows column by column; returns how many rows it read.
inline std::size_t readBenchRows(fb::Statement& st) {
    std::size_t rows = 0, bytes = 0;
    while (st.fetch()) {
        ++rows;
        benchmark::DoNotOptimize(st.getInt64(0));
        bytes += st.getString(1).size();
        benchmark::DoNotOptimize(st.getNumeric(2));
        benchmark::DoNotOptimize(st.getDouble(3));
        benchmark::DoNotOptimize(st.getTimestamp(4));
        if (!st.isNull(5)) bytes += st.getString(5).size();
        benchmark::DoNotOptimize(st.getInt64(6));
    }
    benchmark::DoNotOptimize(bytes);
    return rows;
}

// Reads the open statement's rows, every column of any type; returns how many rows it read.
inline std::size_t readAllColumns(fb::Statement& st) {
    std::size_t rows = 0;
    while (st.fetch()) {
        ++rows;
        for (int c = 0; c < st.columnCount(); ++c)
            if (!st.isNull(c)) benchmark::DoNotOptimize(st.getValue(c));
    }
    return rows;
}

} // namespace zembra::bench
