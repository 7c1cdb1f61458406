// The shapes of a call of kvLibrary from a proxy to an invoker and back through the in-memory channel.
#include "kvLibrary.hpp"
#include "kvLibrary_Reflect.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace zembra::remoting;
using namespace kvLibrary;

namespace {

// Behind a gate that lets the administrator's calls through.
class KvService : public reflect::IkvService_TestBase, public zembra::remoting::ICallGate {
 public:
  // The gate accepts whatever it is asked, so calls to this service are decided by the other
  // checks alone. ICallGate's overload for a code needs no override here, as the class can be
  // created without one.
  void checkScope(zembra::remoting::Scope, std::int64_t) override {}
  bool mayViewCost() override { return true; }
  void checkAccess(std::span<const zembra::remoting::AccessRight>, std::string_view) override {}
  DateTime GetServerTime() override { return DateTime::fromCivil(2026, 12, 14, 9, 30, 15, 250); }
  void SaveMenuData(const std::string& code, const std::string& version, const std::string& data) override {
    saved = code + "|" + version + "|" + data;
  }
  std::optional<ServerVersionInfo> GetServerVersionInfo(const std::string& profile) override {
    if (profile != "Demo") return std::nullopt;
    ServerVersionInfo v;
    v.Version = "3.0.0";
    v.ProfileVersion = "演示账套 120";
    return v;
  }
  void GetSMSLoginInfo(std::string& user, std::string& password, std::string& signature, std::string& server) override {
    // Two of the four in-out parameters are set and two are left alone, so the caller can check
    // that untouched ones come back with the value it sent.
    user = "kovra";
    signature = "【鑫源商贸】";
    (void)password;  // not stored: returned as sent
    (void)server;
  }
  Binary GetServerRODL() override { return Binary(library().definition.begin(), library().definition.end()); }
  std::string saved;
};

class KvBillService : public reflect::IkvBillService_TestBase {
 public:
  Binary NewBill(const std::string& typeCode, std::optional<BillInfo>& info, const std::optional<StringArray>& tables) override {
    // An out parameter is not sent, so there is nothing in it yet; without emplace the assignments
    // below would write through an empty optional.
    info.emplace();
    info->BillId = 1001;
    info->BillTypeCode = typeCode;
    info->BillTypeId = 7;
    info->TotalMoney = Currency::parse("-12.3456");
    // The answer is one byte with the number of table names received, or 255 for nil: two names
    // give Binary{2}. The cast is needed because braces reject a narrowing conversion.
    return Binary{static_cast<std::uint8_t>(tables ? tables->size() : 255)};
  }
};

// Behind a gate that lets everything through: DeletePartner declares its partner checked.
class KvBaseInfoService : public reflect::IkvBaseInfoService_TestBase, public zembra::remoting::ICallGate {
 public:
  void checkScope(zembra::remoting::Scope, std::int64_t) override {}
  bool mayViewCost() override { return true; }
  void checkAccess(std::span<const zembra::remoting::AccessRight>, std::string_view) override {}
  void DeletePartner(const std::int64_t& partnerId) override {
    throw EBaseInfoUsed("该往来单位已经在单据中被使用，不能删除！", partnerId, "鑫源商贸");
  }
};

class Login : public reflect::ILoginService_TestBase {
 public:
  void Logout() override { ++logouts; }
  // The error text is written on failure only; a success leaves what the caller passed in.
  bool ClientLogin(const std::string& user, const std::string& password, const std::string&, std::string& error) override {
    if (user == "1" && password == "secret") return true;
    error = "登录密码不正确！";
    return false;
  }
  int logouts = 0;
};

struct Services {
  // The transparent std::less<> lets find take the name in the registry's own string type without
  // building a std::string.
  std::map<std::string, std::shared_ptr<IService>, std::less<>> byName{
      {"kvService", std::make_shared<KvService>()},
      {"kvBillService", std::make_shared<KvBillService>()},
      {"kvBaseInfoService", std::make_shared<KvBaseInfoService>()},
      {"LoginService", std::make_shared<Login>()},
  };
  ServiceSource source() {
    // Captures this, so the Services object must stay in place and outlive the channel. The map is
    // searched when the channel asks, not when the source is made, which lets a test replace an
    // entry later.
    return [this](const ServiceInfo& s) -> std::shared_ptr<IService> {
      auto it = byName.find(s.name);
      return it == byName.end() ? nullptr : it->second;
    };
  }
  template <class T>
  T& get(const std::string& name) {
    // A wrong name throws from at and a wrong type throws from the cast to a reference, so a
    // mistaken call cannot yield a bad reference.
    return dynamic_cast<T&>(*byName.at(name));
  }
};

class kvLibraryCalls : public ::testing::Test {
 protected:
  // Has to be declared before the channel: members are initialised in this order and the channel's
  // initialiser calls services.source().
  Services services;
  InMemoryChannel channel{library(), services.source()};

  // Decodes the frame the channel kept from its latest call, so tests look at what was put on the
  // wire and not at the proxy's view of it.
  Message lastAnswer() const { return decodeMessage(channel.lastAnswerFrame()); }
  Message lastRequest() const { return decodeMessage(channel.lastRequestFrame()); }
};

}  // namespace

TEST_F(kvLibraryCalls, ResultOnlyAndAStructureAsResult) {
  TkvService_Proxy proxy(channel);
  EXPECT_EQ(proxy.GetServerTime(), DateTime::fromCivil(2026, 12, 14, 9, 30, 15, 250));
  EXPECT_EQ(lastAnswer().messageName, "GetServerTimeResponse");
  EXPECT_TRUE(lastRequest().body.empty());

  auto info = proxy.GetServerVersionInfo("Demo");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Version, "3.0.0");
  EXPECT_EQ(info->ProfileVersion, "演示账套 120");
  EXPECT_FALSE(proxy.GetServerVersionInfo("Other").has_value());  // nil travels as nil, not as an empty structure

  Binary rodl = proxy.GetServerRODL();
  EXPECT_EQ(std::string(rodl.begin(), rodl.end()), library().definition);
  EXPECT_GT(rodl.size(), 4096u);
  EXPECT_LT(channel.lastAnswerFrame().size(), rodl.size() / 2);  // a large body travels compressed
}

TEST_F(kvLibraryCalls, NoResultAndNoOutGivesAnEmptyFlaggedResponse) {
  TkvService_Proxy proxy(channel);
  proxy.SaveMenuData("kvClient", "3.0", "<menus><menu caption=\"基础资料\"/></menus>");
  EXPECT_EQ(services.get<KvService>("kvService").saved, "kvClient|3.0|<menus><menu caption=\"基础资料\"/></menus>");
  Message answer = lastAnswer();
  EXPECT_EQ(answer.kind, MessageKind::Response);
  EXPECT_EQ(answer.messageName, "SaveMenuDataResponse");
  EXPECT_TRUE(answer.noResult());
  EXPECT_TRUE(answer.body.empty());
}

TEST_F(kvLibraryCalls, FourInOutParametersComeBackInDefinitionOrder) {
  TkvService_Proxy proxy(channel);
  std::string user = "old", password = "p@ss", signature = "sig", server = "sms.example";
  proxy.GetSMSLoginInfo(user, password, signature, server);
  EXPECT_EQ(user, "kovra");
  EXPECT_EQ(password, "p@ss");
  EXPECT_EQ(signature, "【鑫源商贸】");
  EXPECT_EQ(server, "sms.example");
  Message sent = lastRequest();
  BodyReader request(sent.body);
  std::string a, b, c, d;
  request.getAll(a, b, c, d);
  request.expectEnd();
  EXPECT_EQ(a + b + c + d, "oldp@sssigsms.example");
}

TEST_F(kvLibraryCalls, AnOutBetweenTwoInsStaysOutOfTheRequest) {
  TkvBillService_Proxy proxy(channel);
  std::optional<BillInfo> info;
  Binary tables = proxy.NewBill("Sale", info, StringArray{"BillMaster", "BillDetail"});
  EXPECT_EQ(tables, Binary{2});
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->BillId, 1001);
  EXPECT_EQ(info->BillTypeCode, "Sale");
  EXPECT_EQ(info->TotalMoney, Currency::parse("-12.3456"));

  Message sent = lastRequest();
  BodyReader request(sent.body);  // ABillTypeCode, then aTableNameArray
  std::string code;
  std::optional<StringArray> names;
  request.getAll(code, names);
  // If the out parameter had been sent too, it would be left over here or would have been read as
  // the table names.
  request.expectEnd();
  EXPECT_EQ(code, "Sale");
  EXPECT_EQ(names, (StringArray{"BillMaster", "BillDetail"}));
  Message answer = lastAnswer();
  BodyReader response(answer.body);  // Result, then ABillInfo
  Binary result;
  std::optional<BillInfo> out;
  response.getAll(result, out);
  response.expectEnd();
  EXPECT_EQ(out, info);
}

TEST_F(kvLibraryCalls, ExceptionsTravelBackWithTheirFields) {
  TkvBaseInfoService_Proxy proxy(channel);
  try {
    proxy.DeletePartner(42);
    FAIL() << "no exception";
  } catch (const EBaseInfoUsed& e) {
    EXPECT_STREQ(e.what(), "该往来单位已经在单据中被使用，不能删除！");
    EXPECT_EQ(e.className(), "EBaseInfoUsed");
    EXPECT_EQ(e.ObjectId, 42);
    EXPECT_EQ(e.ObjectName, "鑫源商贸");
  }
  EXPECT_EQ(lastAnswer().kind, MessageKind::Exception);
  EXPECT_EQ(lastAnswer().messageName, "DeletePartnerResponse");

  // any other error travels as its text under the class "Exception"
  try {
    // The service does not override this operation, so the generated test base throws, with the
    // operation's name in the text.
    proxy.GetBillTypeList();
    FAIL() << "no exception";
  } catch (const RemoteException& e) {
    EXPECT_EQ(e.className(), "Exception");
    EXPECT_NE(std::string(e.what()).find("GetBillTypeList"), std::string::npos);
  }
}

TEST_F(kvLibraryCalls, InheritedOperationsGoThroughTheDescendantsProxy) {
  TLoginService_Proxy proxy(channel);
  std::string error = "as sent";
  EXPECT_TRUE(proxy.ClientLogin("1", "secret", "Demo", error));
  EXPECT_EQ(error, "as sent");  // not cleared on success
  EXPECT_FALSE(proxy.ClientLogin("1", "wrong", "Demo", error));
  EXPECT_EQ(error, "登录密码不正确！");
  proxy.Logout();
  EXPECT_EQ(lastRequest().interfaceName, "LoginService");
  EXPECT_EQ(lastRequest().messageName, "Logout");
  EXPECT_EQ(services.get<Login>("LoginService").logouts, 1);

  // a proxy made from the registry by interface UID
  auto made = library().findServiceByInterfaceUid(Guid::parse("{F0A02B80-706A-402C-85CF-A5F87F6679E4}"))->createProxy(channel);
  // createProxy gives a general service pointer, so the typed interface is reached by a cast,
  // which is null if the UID belongs to another service.
  auto* kv = dynamic_cast<IkvService*>(made.get());
  ASSERT_NE(kv, nullptr);
  EXPECT_EQ(kv->GetServerTime().date(), std::chrono::year{2026} / 12 / 14);
}

TEST_F(kvLibraryCalls, OneBaseServesTheInheritedOperationsOfEveryService) {
  // the data-service base implements the DataAbstractService operations once for all services
  class DataServiceBase : public virtual reflect::IDataAbstractService_TestBase {
   public:
    std::string GetSchema(const std::string& filter) override { return "schema " + filter; }
  };
  // The virtual base is shared: DataServiceBase and the generated test base meet in one
  // IDataAbstractService_TestBase, so the GetSchema above is the final override for calls through
  // the kvService interface too. With two separate copies those calls would still end in the test
  // base.
  class Kv : public DataServiceBase, public reflect::IkvService_TestBase {
   public:
    DateTime GetServerTime() override { return DateTime::fromCivil(2000, 1, 1); }
  };
  class Bill : public DataServiceBase, public reflect::IkvBillService_TestBase {};
  services.byName["kvService"] = std::make_shared<Kv>();
  services.byName["kvBillService"] = std::make_shared<Bill>();
  TkvService_Proxy kv(channel);
  TkvBillService_Proxy bill(channel);
  EXPECT_EQ(kv.GetSchema("商品"), "schema 商品");
  EXPECT_EQ(bill.GetSchema("单据"), "schema 单据");
  EXPECT_EQ(lastRequest().interfaceName, "kvBillService");
  EXPECT_EQ(kv.GetServerTime(), DateTime::fromCivil(2000, 1, 1));
  EXPECT_THROW(bill.BillTypeCodeToId("Sale"), RemoteException);  // not served by this Bill
}

TEST_F(kvLibraryCalls, TheServerRefusesWhatItCannotServe) {
  struct Case {
    const char* name;
    std::string interfaceName, messageName;
    std::uint32_t signature;
    const char* className;
  };
  // Real signatures, so that a case meant to fail on something else is not stopped by the
  // signature first.
  const std::uint32_t saveMenu = library().findService("kvService")->findOperation("SaveMenuData")->signature;
  const std::uint32_t newBill = library().findService("kvBillService")->findOperation("NewBill")->signature;
  // All rows are sent with the body {1, 2, 3}, yet a body error is expected in one row alone, so
  // the service, operation, signature and interface are settled before the body is read. saveMenu
  // ^ 1 differs from the right signature in one bit.
  const Case cases[] = {
      {"unknown service", "kvNoService", "SaveMenuData", saveMenu, "EUnknownService"},
      {"abstract service", "DataAbstractService", "GetData", 0, "EUnknownService"},
      {"no implementation lent", "kvQueryService", "GetSchema", library().findService("kvQueryService")->operations[0].signature, "EUnknownService"},
      {"unknown operation", "kvService", "DropDatabase", saveMenu, "EUnknownOperation"},
      {"signature of another definition", "kvService", "SaveMenuData", saveMenu ^ 1, "ESignatureMismatch"},
      {"body of another shape", "kvService", "SaveMenuData", saveMenu, "EMessageFormat"},
      {"implementation without the interface", "kvBillService", "NewBill", newBill, "EInterfaceNotSupported"},
  };
  // KvService does not implement the kvBillService interface, so the NewBill row finds an object
  // of the wrong type under a known name.
  services.byName["kvBillService"] = std::make_shared<KvService>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message request;
    request.library = "kvLibrary";
    request.interfaceName = c.interfaceName;
    request.messageName = c.messageName;
    request.signature = c.signature;
    request.body = {1, 2, 3};
    // Goes straight to the channel, because a proxy would fill in a matching name and signature by
    // itself.
    Message answer = channel.dispatch(request);
    ASSERT_EQ(answer.kind, MessageKind::Exception);
    EXPECT_EQ(readExceptionBody(answer).className, c.className) << readExceptionBody(answer).text;
  }
}

TEST_F(kvLibraryCalls, AProxyCarriesOneCallAtATime) {
  class Slow : public reflect::IkvService_TestBase {
   public:
    DateTime GetServerTime() override {
      int now = ++inside;
      int seen = most.load();
      // Raises most to now unless it is already as high. A failed exchange reloads seen with the
      // current value, so the loop ends as soon as another thread has stored a number at least as
      // great.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The pause keeps a call inside long enough for others to overlap if nothing held them back.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --inside;
      return DateTime();
    }
    std::atomic<int> inside{0}, most{0};
  };
  auto slow = std::make_shared<Slow>();
  services.byName["kvService"] = slow;
  TkvService_Proxy proxy(channel);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads make ten calls each through the one shared proxy, 40 in all; the service
      // itself does no locking.
      for (int i = 0; i < 10; ++i) proxy.GetServerTime();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(slow->most.load(), 1);
}
