// The online-shop service over TCP with the generated proxies, on a fresh demo account set: an order
// saved with its four tables and read back, the order list's period, status and buyer, and who may
// use the generic operations on the shop's tables and tokens.
#include "server_fixture.hpp"

#include "kv/ali/AliService.hpp"
#include "kv/app/ValueConversion.hpp"
#include "kv/server/ServerObject.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"

#include <functional>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
struct Client : LoggedInChannel {
    explicit Client(std::uint16_t port, std::int64_t user = 0) : LoggedInChannel(port, user), service(channel) {}
    kvl::TkvAliService_Proxy service;
};
using zembra::fb::Timestamp;

constexpr std::int64_t kClerk = 10102;  // a demo employee without rights


rm::DateTime At(const char* text) { return kv::app::ToDateTime(Timestamp::parse(text)); }

std::set<std::int64_t> Ids(const rm::Binary& stream) {
    auto sets = data::readDatasets(stream);
    std::set<std::int64_t> ids;
    for (sets.at(0).first(); !sets.at(0).eof(); sets.at(0).next()) ids.insert(sets.at(0).value("ID_").asInt64());
    return ids;
}

class AliTest : public ServerTest {
protected:
    void SetUp() override {
        kv::ali::RegisterAliService();
        ServerTest::SetUp();
        admin_ = std::make_unique<Client>(module_->Port());
    }
    void TearDown() override {
        admin_.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<Client> As(std::int64_t user) { return std::make_unique<Client>(module_->Port(), user); }

    void Order(std::int64_t id, const char* created, const char* status, const char* buyer) {
        Execute("INSERT INTO ALI_ORDER (ID_, CD_, MD_, GMTCREATE, STATUS, BUYERMEMBERID) VALUES (" + std::to_string(id) +
                ", CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '" + created + "', '" + status + "', '" + buyer + "')");
    }

    std::unique_ptr<Client> admin_;
};

TEST_F(AliTest, AnOrderIsSavedWithItsFourTablesInOneTransactionAndReadBack) {
    auto clerk = As(kClerk);  // the order screens save as any user
    auto& a = clerk->service;
    auto tables = data::readDatasets(a.GetOrderBill(-1, std::nullopt));
    ASSERT_EQ(tables.size(), 4u) << "an unknown order gives its four tables empty";
    const std::vector<std::string> names{"ALI_ORDER", "ALI_ORDER_ENTRY", "ALI_ORDER_INVOICE", "ALI_ORDER_LOGISTICS"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tables[i].name(), names[i]);
        EXPECT_EQ(tables[i].recordCount(), 0u) << names[i];
    }
    const std::int64_t order = 880001;
    auto build = [&](std::int64_t lineId) {
        auto t = data::readDatasets(a.GetOrderBill(-1, std::nullopt));
        t[0].append();
        t[0].setValue("ID_", order);
        t[0].setValue("STATUS", std::string("waitbuyerpay"));
        t[0].setValue("GMTCREATE", Timestamp::parse("2026-03-01 09:00:00"));
        t[0].post();
        const std::vector<std::pair<std::int64_t, const char*>> rows{{lineId, "PRODUCTNAME"}, {order + 2, "INVOICEID"},
                                                                     {order + 3, "LOGISTICSBILLNO"}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto& d = t[i + 1];
            d.append();
            d.setValue("ID_", rows[i].first);
            d.setValue("ORDER_ID", order);
            d.setValue(rows[i].second, std::string("值") + std::to_string(i));
            d.post();
        }
        std::vector<data::Delta> deltas;
        for (auto& d : t) deltas.push_back(data::makeDelta(d));
        return data::writeDeltas(deltas);
    };
    // a failing line leaves nothing of the order behind
    Execute("INSERT INTO ALI_ORDER (ID_, CD_, MD_) VALUES (880900, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
    Execute("INSERT INTO ALI_ORDER_ENTRY (ID_, CD_, MD_, ORDER_ID) VALUES (880901, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 880900)");
    EXPECT_NE(Refusal([&] { a.SaveOrderBill(order, build(880901)); }), "<no error>");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ALI_ORDER WHERE ID_ = 880001"), "0");

    a.SaveOrderBill(order, build(order + 1));
    EXPECT_EQ(Scalar("SELECT (SELECT COUNT(*) FROM ALI_ORDER WHERE ID_ = 880001 AND CD_ IS NOT NULL AND MD_ IS NOT NULL) || '/' || "
                     "(SELECT PRODUCTNAME FROM ALI_ORDER_ENTRY WHERE ORDER_ID = 880001) || '/' || "
                     "(SELECT INVOICEID FROM ALI_ORDER_INVOICE WHERE ORDER_ID = 880001) || '/' || "
                     "(SELECT LOGISTICSBILLNO FROM ALI_ORDER_LOGISTICS WHERE ORDER_ID = 880001) FROM RDB$DATABASE"),
              "1/值0/值1/值2");
    tables = data::readDatasets(a.GetOrderBill(order, std::nullopt));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tables[i].recordCount(), 1u) << names[i];
    EXPECT_EQ(tables[3].value("LOGISTICSBILLNO").asString(), "值2");
}

TEST_F(AliTest, QueryOrderTakesThePeriodWithoutItsEndAndAllAsEveryStatus) {
    Order(1, "2026-03-01 00:00:00", "success", "buyer-a");
    Order(2, "2026-03-02 12:00:00", "waitbuyerpay", "buyer-b");
    Order(3, "2026-03-03 00:00:00", "All", "buyer-a");  // a status text that happens to read "All"
    Order(4, "2026-03-04 00:00:00", "success", "buyer-b");  // exactly at the end
    struct Case {
        const char* label;
        const char* start;
        const char* end;
        const char* status;
        const char* buyer;
        std::set<std::int64_t> expected;
    };
    const Case cases[] = {
        {"all", "2026-03-01", "2026-03-04", "all", "", {1, 2, 3}},
        {"(all)", "2026-03-01", "2026-03-04", "(all)", "", {1, 2, 3}},
        {"empty status", "2026-03-01", "2026-03-04", "", "", {1, 2, 3}},
        {"All is a status text", "2026-03-01", "2026-03-04", "All", "", {3}},
        {"(ALL) is a status text", "2026-03-01", "2026-03-04", "(ALL)", "", {}},
        {"one status", "2026-03-01", "2026-03-05", "success", "", {1, 4}},
        {"one buyer", "2026-03-01", "2026-03-05", "all", "buyer-b", {2, 4}},
        {"status and buyer", "2026-03-01", "2026-03-05", "success", "buyer-b", {4}},
        {"end equal to the start", "2026-03-02 12:00:00", "2026-03-02 12:00:00", "all", "", {}},
        {"start included", "2026-03-02 12:00:00", "2026-03-02 12:00:01", "", "", {2}},
    };
    auto clerk = As(kClerk);
    for (const auto& c : cases)
        EXPECT_EQ(Ids(clerk->service.QueryOrder(At(c.start), At(c.end), c.status, c.buyer)), c.expected) << c.label;
}

TEST_F(AliTest, ShopTablesAreWrittenAndTokensReadByTheAdministratorAlone) {
    Execute("INSERT INTO ALI_TOKENS (ID_, CD_, MD_, USERID, ACCESSTOKEN, REFRESHTOKEN) VALUES "
            "(880001, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'shop', 'secret-access-1', 'secret-refresh-1')");
    auto clerk = As(kClerk);
    auto& a = clerk->service;
    auto goods = data::readDatasets(admin_->service.GetData(kvl::StringArray{"ALI_GOODS"}, std::nullopt));
    goods[0].append();
    goods[0].setValue("ID_", std::int64_t(880002));
    goods[0].setValue("SUBJECT", std::string("网店商品"));
    goods[0].post();
    const data::Delta d = data::makeDelta(goods[0]);
    const rm::Binary goodsDelta = data::writeDeltas(std::span<const data::Delta>(&d, 1));

    const char* refused = "只有系统管理员可以执行此操作！";
    struct Case {
        const char* label;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"read tokens", [&] { (void)a.GetData(kvl::StringArray{"ALI_ORDER", "ali_tokens"}, std::nullopt); }},
        {"write offers", [&] { (void)a.UpdateData(goodsDelta); }},
        {"command", [&] { (void)a.ExecuteCommand("ANY", std::nullopt); }},
        {"told of token changes", [&] { a.RegisterForDataChangeNotification("ALI_TOKENS"); }},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal(c.call), refused) << c.label;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ALI_GOODS"), "0");
    EXPECT_EQ(data::readDatasets(a.GetData(kvl::StringArray{"ALI_MEMBER"}, std::nullopt)).size(), 1u) << "the rest reads";

    // The administrator writes the offers and reads and writes the tokens; the SQL monitor shows
    // the statements without the token values.
    module_->SetSqlMonitor(true);
    ClearEvents();
    (void)admin_->service.UpdateData(goodsDelta);
    auto tokens = data::readDatasets(admin_->service.GetData(kvl::StringArray{"ALI_TOKENS"}, std::nullopt));
    ASSERT_EQ(tokens[0].recordCount(), 1u);
    EXPECT_EQ(tokens[0].value("ACCESSTOKEN").asString(), "secret-access-1");
    tokens[0].edit();
    tokens[0].setValue("ACCESSTOKEN", std::string("secret-access-2"));
    tokens[0].post();
    const data::Delta t = data::makeDelta(tokens[0]);
    (void)admin_->service.UpdateData(data::writeDeltas(std::span<const data::Delta>(&t, 1)));
    module_->SetSqlMonitor(false);
    EXPECT_EQ(Scalar("SELECT ACCESSTOKEN FROM ALI_TOKENS WHERE ID_ = 880001"), "secret-access-2");
    EXPECT_EQ(Scalar("SELECT SUBJECT FROM ALI_GOODS WHERE ID_ = 880002"), "网店商品");
    const auto monitored = Events(kv::server::WM_SQL_MONITOR);
    EXPECT_FALSE(monitored.empty());
    for (const auto& e : monitored) EXPECT_EQ(e.second.find("secret-"), std::string::npos) << e.second;
}

} // namespace
