// What the binary message costs over copying the bytes: a response of 1,000 goods (GoodsArray of
// GoodsInfo, as GetGoodsInfoList returns it) written, framed, unframed and read back, raw and
// compressed, against copying its body into a frame and out again (the baseline). Prints each as a
// ratio to the baseline.
#include "kvLibrary.hpp"

#include <benchmark/benchmark.h>
#include "ratio_reporter.hpp"


namespace {

using namespace zembra::remoting;

std::optional<kvLibrary::GoodsArray> goods() {
  kvLibrary::GoodsArray all(1000);
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& g = all[i];
    g.id = static_cast<std::int64_t>(i) + 100000;
    g.code = "SP" + std::to_string(i);
    g.name = "商品名称 " + std::to_string(i);
    g.barcode = "69" + std::to_string(1000000000 + i);
    g.unitname = "箱";
    g.MinPrice = 1.5 * static_cast<double>(i);
    g.SalePrice = 2.5 * static_cast<double>(i);
    g.StockQty = static_cast<double>(i % 37);
    g.TrackedPrice = Variant(Null{});
    g.PrePrice = Variant(3.25);
    g.MULTIUNITDESCRIPT = "1箱=12瓶";
  }
  return all;
}

Message response(const std::optional<kvLibrary::GoodsArray>& value) {
  Message m;
  m.kind = MessageKind::Response;
  m.library = "kvLibrary";
  m.interfaceName = "kvBaseInfoService";
  m.messageName = "GetGoodsInfoListResponse";
  BodyWriter w;
  w.put(value);
  m.body = w.take();
  return m;
}

void BM_CopyBody(benchmark::State& state) {
  const Binary body = response(goods()).body;
  for (auto _ : state) {
    Binary frame(64);
    frame.insert(frame.end(), body.begin(), body.end());
    Binary back(frame.begin() + 64, frame.end());
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_CopyBody);

void roundTrip(benchmark::State& state, bool compress) {
  const auto value = goods();
  MessageOptions options;
  options.compress = compress;
  for (auto _ : state) {
    Binary frame = encodeMessage(response(value), options);
    Message m = decodeMessage(frame);
    BodyReader r(m.body);
    std::optional<kvLibrary::GoodsArray> back;
    r.get(back);
    r.expectEnd();
    benchmark::DoNotOptimize(back->data());
  }
}

void BM_MessageRoundTrip(benchmark::State& state) { roundTrip(state, false); }
BENCHMARK(BM_MessageRoundTrip);

void BM_MessageRoundTripCompressed(benchmark::State& state) { roundTrip(state, true); }
BENCHMARK(BM_MessageRoundTripCompressed);

}  // namespace

int main(int argc, char** argv) {
  zembra::bench::initialize(argc, argv, 5);
  zembra::bench::printRatios(zembra::bench::runBenchmarks(), "BM_CopyBody",
                             {"BM_MessageRoundTrip", "BM_MessageRoundTripCompressed"},
                             "per response of 1,000 goods, against copying its body (the median when repeated):");
}
