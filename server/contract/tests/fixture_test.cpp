// The generator against a small definition that holds every shape it must handle.
#include "kvFixture.hpp"

#define ROUNDTRIP_NAMESPACE kvFixture
#define ROUNDTRIP_REFLECT "kvFixture_Reflect.hpp"
#include "roundtrip.hpp"

#include <gtest/gtest.h>

using namespace zembra::remoting;

TEST(FixtureDefinition, EveryTypeRoundTripsWithEdgeValues) { roundtrip::runWholeDefinition(); }

namespace {

class BillService : public kvFixture::reflect::IkvBillService_TestBase {
 public:
  std::optional<kvFixture::AllTypes> Echo(std::optional<kvFixture::AllTypes>& value, const std::int32_t& keyword) override {
    std::optional<kvFixture::AllTypes> before = value;
    if (value) value->class_ = keyword;
    return before;
  }
  std::optional<kvFixture::GoodsBaseInfoArray> GetBillGoodsInfo(const std::int64_t& billId) override {
    if (billId == 0) return std::nullopt;
    kvFixture::GoodsBaseInfoArray goods(2);
    goods[1].id = billId;
    goods[1].HelpUnit = "箱";
    return goods;
  }
  kvFixture::BillOverPayReceive PostBill_CheckReceivePay(const std::int64_t&, const bool& redWord) override {
    return redWord ? kvFixture::BillOverPayReceive::boprNone : kvFixture::BillOverPayReceive::boprOverDelta;
  }
};

}  // namespace

TEST(FixtureCalls, EveryTypeTravelsAsInOutAndResultAndKeywordsAreRenamed) {
  auto service = std::make_shared<BillService>();
  InMemoryChannel channel(kvFixture::library(), [&](const ServiceInfo&) { return service; });
  kvFixture::TkvBillService_Proxy proxy(channel);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    std::optional<kvFixture::AllTypes> value(std::in_place);
    roundtrip::fillStruct(*value, k);
    const auto sent = value;
    auto result = proxy.Echo(value, -5);
    EXPECT_EQ(result, sent);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->class_, -5);
  }
  std::optional<kvFixture::AllTypes> nil;
  EXPECT_FALSE(proxy.Echo(nil, 1).has_value());
  EXPECT_FALSE(nil.has_value());

  EXPECT_FALSE(proxy.GetBillGoodsInfo(0).has_value());
  auto goods = proxy.GetBillGoodsInfo(9);
  ASSERT_TRUE(goods.has_value());
  ASSERT_EQ(goods->size(), 2u);
  EXPECT_EQ((*goods)[1].id, 9);
  EXPECT_EQ((*goods)[1].HelpUnit, "箱");
  EXPECT_EQ(proxy.PostBill_CheckReceivePay(1, false), kvFixture::BillOverPayReceive::boprOverDelta);
  EXPECT_EQ(kvFixture::enumValueName(kvFixture::BillOverPayReceive::boprOverDelta), "boprOverDelta");
}

TEST(FixtureEvents, EventsTravelFromWriterToHandler) {
  struct Handler : kvFixture::IBaseInfoChangedSink {
    void BaseInfoChanged(const std::string& table) override { seen.push_back(table); }
    void BaseInfoListChanged(const std::optional<kvFixture::StringArray>& tables) override {
      seen.push_back(tables ? std::to_string(tables->size()) : "nil");
    }
    std::vector<std::string> seen;
  } handler;
  auto deliver = [&](const Message& m) {
    kvFixture::TBaseInfoChangedSink_Invoker::dispatch(decodeMessage(encodeMessage(m)), handler);
  };
  deliver(kvFixture::TBaseInfoChangedSink_Writer::BaseInfoChanged("Partner"));
  deliver(kvFixture::TBaseInfoChangedSink_Writer::BaseInfoListChanged(kvFixture::StringArray{"VipCard", "VipCardClass"}));
  deliver(kvFixture::TBaseInfoChangedSink_Writer::BaseInfoListChanged(std::nullopt));
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"Partner", "2", "nil"}));

  Message other = kvFixture::TBaseInfoChangedSink_Writer::BaseInfoChanged("Partner");
  other.messageName = "Unknown";
  EXPECT_THROW(kvFixture::TBaseInfoChangedSink_Invoker::dispatch(other, handler), MessageFormatError);
  Message stale = kvFixture::TBaseInfoChangedSink_Writer::BaseInfoChanged("Partner");
  stale.signature ^= 1;
  EXPECT_THROW(kvFixture::TBaseInfoChangedSink_Invoker::dispatch(stale, handler), MessageFormatError);
  EXPECT_EQ(handler.seen.size(), 3u);
}
