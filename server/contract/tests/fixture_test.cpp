// The generator against a small definition that holds every shape it must handle.
#include "kvFixture.hpp"

// Both macros have to stand above the include of roundtrip.hpp, since a header sees only the
// macros defined before it is read. They point it at the kvFixture namespace and its reflection
// header.
#define ROUNDTRIP_NAMESPACE kvFixture
#define ROUNDTRIP_REFLECT "kvFixture_Reflect.hpp"
#include "roundtrip.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zembra::remoting;

TEST(FixtureDefinition, EveryTypeRoundTripsWithEdgeValues) { roundtrip::runWholeDefinition(); }

namespace {

// Implements three operations and leaves the others to the generated test base. It does not derive
// from ICallGate, which is why the gate tests below also use it as the service without a gate.
class BillService : public kvFixture::reflect::IkvBillService_TestBase {
 public:
  std::optional<kvFixture::AllTypes> Echo(std::optional<kvFixture::AllTypes>& value, const std::int32_t& keyword) override {
    // The copy is taken before the keyword is written, so the result carries the value as it
    // arrived and the in-out parameter carries the change. The caller can then tell the two ways
    // back apart.
    std::optional<kvFixture::AllTypes> before = value;
    if (value) value->class_ = keyword;
    return before;
  }
  std::optional<kvFixture::GoodsBaseInfoArray> GetBillGoodsInfo(const std::int64_t& billId) override {
    // Id 0 stands for nil. Any other id gives two elements of which the first keeps its defaults,
    // so for 9 the caller must find id 9 at index 1.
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
  // The lambda lends the same object whatever service is asked for and captures the pointer by
  // reference, so the pointer has to be declared before the channel and outlive it.
  InMemoryChannel channel(kvFixture::library(), [&](const ServiceInfo&) { return service; });
  kvFixture::TkvBillService_Proxy proxy(channel);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    std::optional<kvFixture::AllTypes> value(std::in_place);
    roundtrip::fillStruct(*value, k);
    // Echo overwrites its argument on return, so the comparison needs a copy made before the call.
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
      // The size as text keeps nil apart from an empty array, which would be recorded as "0".
      seen.push_back(tables ? std::to_string(tables->size()) : "nil");
    }
    std::vector<std::string> seen;
  } handler;
  auto deliver = [&](const Message& m) {
    // The message passes through encoding and decoding before dispatch, so the handler gets what
    // survives the frame and not the writer's own object.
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
  // Flipping the lowest bit gives a signature that is sure to differ from the right one, while the
  // name and body stay valid.
  stale.signature ^= 1;
  EXPECT_THROW(kvFixture::TBaseInfoChangedSink_Invoker::dispatch(stale, handler), MessageFormatError);
  // Still the three entries from above: neither refused message reached a handler method.
  EXPECT_EQ(handler.seen.size(), 3u);
}

namespace {

// A service behind the call gate: the gate records what it was asked to check and refuses
// storehouse 13; the implementation counts its runs.
class GatedBillService : public BillService, public ICallGate {
 public:
  void checkScope(Scope scope, std::int64_t id) override {
    // Recorded before the refusal, so a refused check is in the list too.
    checked.emplace_back(scope, id);
    if (scope == Scope::Storehouse && id == 13) throw RemoteException(error_class::kGeneric, "仓库 13 不是您的门店的");
  }
  // an account by its code: refuses the figure of 1243
  void checkScope(Scope scope, std::string_view code) override {
    codes.emplace_back(scope, code);
    if (scope == Scope::Account && code == "1243") throw RemoteException(error_class::kGeneric, "看不到科目 1243 的金额");
  }
  bool mayViewCost() override { return seesCost; }
  // holds the rights in `granted` (action id, permit type); the administrator holds every right
  void checkAccess(std::span<const AccessRight> rights, std::string_view refusal) override {
    // A new entry is opened even when no rights are passed, so an operation without declared
    // rights leaves an empty list in asked rather than no trace.
    asked.emplace_back();
    for (const auto& r : rights) asked.back().emplace_back(r.action, r.permit);
    if (administrator) return;
    // One held right is enough, but it must match in both action and permit type: {0xB2, 0} does
    // not answer for {0xB2, 4}. With an empty list nothing can match and the call falls through to
    // a refusal.
    for (const auto& r : rights)
      if (granted.count({r.action, r.permit})) return;
    if (!refusal.empty()) throw RemoteException(error_class::kGeneric, std::string(refusal));
    // The test for an empty list also guards front(), which must not be called on an empty span.
    throw RemoteException(error_class::kGeneric, rights.empty() ? "只有系统管理员可以执行此操作！"
                                                                 : "您没有“" + std::string(rights.front().screen) + "”的权限！");
  }
  void DeletePartner(const std::int64_t&) override { ++runs; }
  std::optional<kvFixture::StockLineArray> GetStock(const std::int64_t&, const std::int64_t&, const std::int64_t&,
                                                    zembra::remoting::Currency& recent) override {
    ++runs;
    // Writes the in-out figure and a line with cost without looking at seesCost: withholding is
    // left to the invoker, so the test sees the invoker's work and not the service's.
    recent = Currency::fromDouble(2.5);
    return kvFixture::StockLineArray{{.GoodsId = 7, .Qty = 3, .CostPrice = Currency::fromDouble(1.25), .CostEcc = 1,
                                      .LastPrice = Currency::fromDouble(0.8)}};
  }
  std::optional<kvFixture::StockLineArray> GetLastPrices(const std::int32_t&) override {
    return kvFixture::StockLineArray{{.GoodsId = 7, .LastPrice = Currency::fromDouble(0.8)}};
  }
  zembra::remoting::Currency GetAccountFigure(const std::string&) override {
    ++runs;
    return Currency::fromDouble(7.5);
  }
  Binary GetAccountRows(const std::int64_t&) override {
    ++runs;
    return Binary{1};
  }
  std::vector<std::pair<Scope, std::int64_t>> checked;
  std::vector<std::pair<Scope, std::string>> codes;
  std::vector<std::vector<std::pair<std::int64_t, int>>> asked;  // the rights of each checkAccess
  // The starting right is one of the two GetStock declares, so a test that leaves this set alone
  // gets its stock call past checkAccess.
  std::set<std::pair<std::int64_t, int>> granted{{0xA1, 0}};
  bool administrator = false;
  bool seesCost = false;
  // Raised by GetStock, DeletePartner and the two account operations, not by GetLastPrices. Tests
  // compare it before and after a call, so its absolute value does not matter.
  int runs = 0;
};

}  // namespace

// The generated invoker checks each declared argument before the implementation runs and empties
// each declared cost field of the answer for a caller who may not see cost; a service that keeps no
// gate is refused an operation with declarations, never served it unchecked.
TEST(FixtureGate, DeclaredArgumentsAreCheckedFirstAndDeclaredCostIsWithheld) {
  auto service = std::make_shared<GatedBillService>();
  InMemoryChannel channel(kvFixture::library(), [&](const ServiceInfo&) { return service; });
  kvFixture::TkvBillService_Proxy proxy(channel);
  // Starts at 9 so that the 0 expected for a caller without sight of cost cannot be mistaken for
  // an untouched argument.
  Currency recent = Currency::fromDouble(9);

  const struct {
    bool seesCost;
    double cost, recent;
  } cases[] = {{false, 0, 0}, {true, 1.25, 2.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seesCost);
    service->seesCost = c.seesCost;
    // The gate appends for as long as the service lives, so the list is emptied before the call
    // whose checks are compared.
    service->checked.clear();
    // The third argument is 13, the very id the gate refuses for a storehouse; the call is served
    // because the gate is not asked about that argument.
    auto lines = proxy.GetStock(5, 2, 13, recent);
    EXPECT_EQ(service->checked, (std::vector<std::pair<Scope, std::int64_t>>{{Scope::Storehouse, 5}, {Scope::Shop, 2}}))
        << "the harmless partner is not checked";
    ASSERT_TRUE(lines && lines->size() == 1);
    EXPECT_EQ((*lines)[0].CostPrice.toDouble(), c.cost);
    EXPECT_EQ(recent.toDouble(), c.recent);
    EXPECT_EQ((*lines)[0].Qty, 3.0) << "what is no cost comes alike";
    EXPECT_EQ((*lines)[0].CostEcc, 1) << "a harmless field comes alike";
    EXPECT_EQ((*lines)[0].LastPrice.toDouble(), c.seesCost ? 0.8 : 0) << "no argument says it is no purchase price";
  }

  // purchase prices: withheld from a caller who may not see cost where the argument says the answer
  // is for a purchase
  const struct {
    bool seesCost;
    std::int32_t inOut;
    // For a caller without sight of cost, inOut 1 and 2 empty the price while -1 and 0 let 0.8
    // through. With sight of cost even 1 lets it through.
    double last;
  } prices[] = {{false, 1, 0}, {false, 2, 0}, {false, -1, 0.8}, {false, 0, 0.8}, {true, 1, 0.8}};
  for (const auto& c : prices) {
    SCOPED_TRACE(std::to_string(c.inOut) + (c.seesCost ? " sees cost" : ""));
    service->seesCost = c.seesCost;
    const auto lines = proxy.GetLastPrices(c.inOut);
    ASSERT_TRUE(lines && lines->size() == 1);
    EXPECT_EQ((*lines)[0].LastPrice.toDouble(), c.last);
    EXPECT_EQ((*lines)[0].GoodsId, 7);
  }

  const int runs = service->runs;
  try {
    // This time 13 is the storehouse argument, so checkScope throws before GetStock can raise
    // runs.
    proxy.GetStock(13, 2, 0, recent);
    ADD_FAILURE() << "storehouse 13 was served";
  } catch (const RemoteException& e) {
    EXPECT_STREQ(e.what(), "仓库 13 不是您的门店的");
  }
  EXPECT_EQ(service->runs, runs) << "a refused call never reaches the implementation";

  auto ungated = std::make_shared<BillService>();
  InMemoryChannel plain(kvFixture::library(), [&](const ServiceInfo&) { return ungated; });
  kvFixture::TkvBillService_Proxy unchecked(plain);
  EXPECT_THROW(unchecked.GetStock(5, 2, 0, recent), RemoteException);
}

// Who may call: the invoker asks the gate for the declared rights before anything else, an operation
// declared by no one for the administrator (no rights), and one declared for anyone not at all, so
// that a service without a gate still serves it and is refused the others.
TEST(FixtureGate, AnOperationIsCalledByWhoHoldsADeclaredRightAndAnUndeclaredOneByTheAdministrator) {
  auto service = std::make_shared<GatedBillService>();
  InMemoryChannel channel(kvFixture::library(), [&](const ServiceInfo&) { return service; });
  kvFixture::TkvBillService_Proxy proxy(channel);
  Currency recent;
  using Rights = std::vector<std::pair<std::int64_t, int>>;

  // GetStock accepts either of its two rights, and DeletePartner, which declares none, is served
  // for the administrator alone. The third row holds the actions of both screens under the wrong
  // permit types and gets nothing.
  const struct {
    const char* who;
    std::set<std::pair<std::int64_t, int>> granted;
    bool administrator, stockServed, deleteServed;
  } cases[] = {
      {"the first declared right", {{0xA1, 0}}, false, true, false},
      {"the second declared right", {{0xB2, 4}}, false, true, false},
      {"another permit type of a declared screen", {{0xB2, 0}, {0xA1, 1}}, false, false, false},
      {"no right", {}, false, false, false},
      {"the administrator", {}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    service->granted = c.granted;
    service->administrator = c.administrator;
    service->asked.clear();
    service->checked.clear();
    const int runs = service->runs;
    bool served = true;
    try {
      proxy.GetStock(5, 2, 0, recent);
    } catch (const RemoteException& e) {
      served = false;
      EXPECT_STREQ(e.what(), "您没有“库存查询”的权限！");
    }
    EXPECT_EQ(served, c.stockServed);
    // checkScope records whatever it is asked, so an empty list after a refusal shows that it was
    // never reached.
    EXPECT_EQ(service->checked.empty(), !c.stockServed) << "the rights are asked before the arguments";
    served = true;
    try {
      proxy.DeletePartner(7);
    } catch (const RemoteException& e) {
      served = false;
      EXPECT_STREQ(e.what(), "只有系统管理员可以删除往来单位！") << "the operation's own refusal";
    }
    EXPECT_EQ(served, c.deleteServed);
    EXPECT_EQ(service->runs - runs, int(c.stockServed) + int(c.deleteServed)) << "a refused call never runs";
    // Two entries, in call order: the two rights of GetStock, then the empty list of
    // DeletePartner. They are there whether or not the calls were served.
    EXPECT_EQ(service->asked, (std::vector<Rights>{{{0xA1, 0}, {0xB2, 4}}, {}}));
    (void)proxy.GetBillGoodsInfo(3);  // declared for anyone: the gate is not asked
    EXPECT_EQ(service->asked.size(), 2u);
  }

  auto ungated = std::make_shared<BillService>();
  InMemoryChannel plain(kvFixture::library(), [&](const ServiceInfo&) { return ungated; });
  kvFixture::TkvBillService_Proxy unchecked(plain);
  EXPECT_THROW(unchecked.DeletePartner(7), RemoteException) << "no gate to ask: refused";
  // Id 3 matters: with 0 the service would answer nil and the check would fail though the call was
  // served.
  EXPECT_TRUE(unchecked.GetBillGoodsInfo(3)) << "an operation for anyone needs no gate";
}

// An account argument: by its code or its id, asked as the account whose one figure the answer is
// (Account) or as the account an answer of datasets is for (AccountRows, which withholds its figures
// itself); a refused account's operation never runs.
TEST(FixtureGate, AnAccountArgumentIsCheckedAsTheFigureOrTheRowsTheAnswerIs) {
  auto service = std::make_shared<GatedBillService>();
  InMemoryChannel channel(kvFixture::library(), [&](const ServiceInfo&) { return service; });
  kvFixture::TkvBillService_Proxy proxy(channel);

  EXPECT_EQ(proxy.GetAccountFigure("1001").toDouble(), 7.5);
  // The gate refuses 1243 as a code under Scope::Account, not as an id under Scope::AccountRows,
  // so this call is served.
  EXPECT_EQ(proxy.GetAccountRows(1243), Binary{1});
  EXPECT_EQ(service->codes, (std::vector<std::pair<Scope, std::string>>{{Scope::Account, "1001"}}));
  EXPECT_EQ(service->checked, (std::vector<std::pair<Scope, std::int64_t>>{{Scope::AccountRows, 1243}}));
  const int runs = service->runs;
  try {
    proxy.GetAccountFigure("1243");
    ADD_FAILURE() << "the figure of 1243 was served";
  } catch (const RemoteException& e) {
    EXPECT_STREQ(e.what(), "看不到科目 1243 的金额");
  }
  EXPECT_EQ(service->runs, runs) << "a refused call never reaches the implementation";

  auto ungated = std::make_shared<BillService>();
  InMemoryChannel plain(kvFixture::library(), [&](const ServiceInfo&) { return ungated; });
  kvFixture::TkvBillService_Proxy unchecked(plain);
  EXPECT_THROW(unchecked.GetAccountFigure("1001"), RemoteException) << "no gate to ask: refused";
}
