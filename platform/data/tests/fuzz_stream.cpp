// libFuzzer target: arbitrary bytes through the dataset and delta stream readers. Anything but a
// data error escaping, a crash, a leak or an outsized allocation is a finding. What a reader accepts
// is written again and must read back to the same bytes.
#include <zembra/data/stream.hpp>

#include <cstdint>
#include <span>
#include <vector>

using namespace zembra::data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ReadLimits limits;
    limits.maxDatasets = 64;
    limits.maxFields = 256;
    limits.maxNameBytes = 256;
    // The first byte chooses the reader, so that both get the whole corpus.
    if (size == 0) return 0;
    try {
        if (data[0] & 1) {
            std::vector<Delta> deltas = readDeltas(bytes.subspan(1), limits);
            const Bytes again = writeDeltas(deltas);
            if (writeDeltas(readDeltas(again, limits)) != again) __builtin_trap();
        } else {
            std::vector<Dataset> sets = readDatasets(bytes.subspan(1), limits);
            std::vector<const Dataset*> views;
            for (const auto& d : sets) views.push_back(&d);
            const Bytes again = writeDatasets(views);
            std::vector<Dataset> reread = readDatasets(again, limits);
            std::vector<const Dataset*> views2;
            for (const auto& d : reread) views2.push_back(&d);
            if (writeDatasets(views2) != again) __builtin_trap();
        }
    } catch (const DataError&) {
    }
    return 0;
}
