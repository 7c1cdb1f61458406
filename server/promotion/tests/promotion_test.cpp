// The promotion service over TCP with the generated proxies, on a fresh demo account set: saving a
// promotion from the editor's deltas and reading it back by plain SQL, the right to the promotion
// screen, rows of another promotion, the look-ups, the conflict check with its id lists, and the
// same check the service makes of every promotion it saves.
#include "server_fixture.hpp"

#include "kv/promotion/PromotionService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;
using Rows = std::vector<std::vector<std::string>>;

struct PromotionClient : kvtest::LoggedInChannel {
    explicit PromotionClient(std::uint16_t port, std::int64_t user = 10101) : LoggedInChannel(port, user), promotion(channel) {}
    kvl::TkvPromotionService_Proxy promotion;
};

class PromotionTest : public ServerTest {
protected:
    void SetUp() override {
        kv::promotion::RegisterPromotionService();
        ServerTest::SetUp();
        client_ = std::make_unique<PromotionClient>(module_->Port());
    }
    void TearDown() override {
        client_.reset();
        ServerTest::TearDown();
    }
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }
    Rows Sql(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    void GrantPromotionScreen(std::int64_t user) {
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) VALUES (" + std::to_string(NewId()) + ", " +
                std::to_string(user) + ", " + std::to_string(kv::promotion::kPromotionAction) + ", 0, 1)");
    }
    // An insert delta of one dataset of the service's schema, named values, the rest NULL.
    data::Delta Inserts(const std::string& dataset, const std::vector<std::vector<std::pair<std::string, data::Value>>>& rows) {
        data::Delta d;
        d.name = dataset;
        for (const auto& f : module_->SchemaOf("kvPromotionService").dataset(dataset).datasetFields())
            if (f.inDelta) d.fields.push_back(f);
        for (const auto& row : rows) {
            data::DeltaChange c;
            c.kind = data::ChangeKind::Insert;
            c.newValues.resize(d.fields.size());
            for (const auto& [name, value] : row) c.newValues.at(static_cast<std::size_t>(d.fieldIndex(name))) = value;
            d.changes.push_back(std::move(c));
        }
        return d;
    }
    // A running promotion saved through the service: storehouse 10301, the goods at their prices.
    std::int64_t Save(const std::string& name, int type, const std::string& begin, const std::string& end, int kind,
                      const std::string& days, std::vector<std::pair<std::int64_t, std::string>> goods,
                      std::vector<std::int64_t> partners = {}) {
        const std::int64_t id = NewId();
        std::vector<data::Delta> deltas;
        deltas.push_back(Inserts("PROMOTION", {{{"ID_", data::Value(id)}, {"NAME_", data::Value(name)}, {"PROMOTIONTYPE", data::Value(type)},
                                                {"OPERATOR", data::Value(std::int64_t{10105})}, {"SHOPID", data::Value(std::int64_t{2})},
                                                {"BEGINDATE", data::Value(fb::Timestamp::parse(begin))},
                                                {"ENDDATE", data::Value(fb::Timestamp::parse(end))}, {"DATEKIND", data::Value(kind)},
                                                {"FLAG", data::Value(1)},
                                                {kind == 2 ? "MONTHDAYS" : "WEEK_DAYS", kind == 0 ? data::Value() : data::Value(days)}}}));
        deltas.push_back(Inserts("PROMOTIONWITHSTOREHOUSE", {{{"ID_", data::Value(NewId())}, {"PROMOTIONID", data::Value(id)},
                                                             {"STOREHOUSEID", data::Value(std::int64_t{10301})}}}));
        std::vector<std::vector<std::pair<std::string, data::Value>>> partnerRows, goodsRows;
        for (auto p : partners)
            partnerRows.push_back({{"ID_", data::Value(NewId())}, {"PROMOTIONID", data::Value(id)}, {"PARTNERID", data::Value(p)}});
        if (!partnerRows.empty()) deltas.push_back(Inserts("PROMOTIONWITHPARTNER", partnerRows));
        for (auto& [g, price] : goods)
            goodsRows.push_back({{"ID_", data::Value(NewId())}, {"PROMOTIONID", data::Value(id)}, {"GOODSID", data::Value(g)},
                                 {"PRICE", data::Value(fb::Numeric::parse(price))}, {"DISCOUNT", data::Value(fb::Numeric::parse("100"))}});
        deltas.push_back(Inserts("PROMOTIONWITHGOODS", goodsRows));
        client_->promotion.SavePromotion(id, data::writeDeltas(deltas));
        return id;
    }
    std::string Today(int plusDays = 0) {
        return Scalar("SELECT CAST(CURRENT_DATE + " + std::to_string(plusDays) + " AS VARCHAR(10)) FROM RDB$DATABASE");
    }

    std::unique_ptr<PromotionClient> client_;
};

TEST_F(PromotionTest, SavedPromotionsReadBackWithWeekAndMonthDaysAndTheSessionsOperator) {
    // the demo's 张伟 keeps the promotions; here he starts without the screen's right
    Execute("DELETE FROM PERMIT WHERE USER_ID = 10101 AND ACTIONID = " + std::to_string(kv::promotion::kPromotionAction));
    EXPECT_EQ(Refusal([&] { Save("无权限", 1, "2026-12-01", "2026-12-31", 0, "", {{30010, "1"}}); }), "您没有促销设置的权限！");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTION WHERE NAME_ = '无权限'"), "0");

    GrantPromotionScreen(10101);
    const std::int64_t weekly = Save("周促销", 1, "2026-12-01", "2026-12-31", 1, "@0@3@", {{30010, "8.5"}, {30020, "3"}});
    const std::int64_t monthly = Save("月促销", 0, "2026-12-01", "2026-12-31", 2, "@1@15@", {{30010, "8"}}, {10511});
    EXPECT_EQ(Sql("SELECT NAME_, PROMOTIONTYPE, DATEKIND, WEEK_DAYS, MONTHDAYS, FLAG, OPERATOR FROM PROMOTION WHERE ID_ IN (" +
                  std::to_string(weekly) + ", " + std::to_string(monthly) + ") ORDER BY ID_"),
              (Rows{{"周促销", "1", "1", "@0@3@", "<null>", "1", "10101"}, {"月促销", "0", "2", "<null>", "@1@15@", "1", "10101"}}));
    EXPECT_EQ(Sql("SELECT GOODSID, PRICE FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + std::to_string(weekly) + " ORDER BY GOODSID"),
              (Rows{{"30010", "8.5000"}, {"30020", "3.0000"}}));

    // The editor reads it back: four datasets in the fixed order; a negative id gives no stream.
    auto sets = data::readDatasets(client_->promotion.GetPromotion(weekly, {}));
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].name(), "PROMOTION");
    EXPECT_EQ(sets[1].name(), "PROMOTIONWITHGOODS");
    EXPECT_EQ(sets[1].recordCount(), 2u);
    EXPECT_EQ(sets[3].recordCount(), 1u);
    EXPECT_TRUE(client_->promotion.GetPromotion(-1, {}).empty());

    // A Sunday in the period runs the week promotion; the look-up answers by plain SQL the same.
    EXPECT_EQ(Scalar("SELECT APROMOTIONID FROM P_GETPROMOTIONINFO(30020, 2, 10301, -1, '2026-12-13 10:00:00')"), std::to_string(weekly));
    EXPECT_EQ(Scalar("SELECT APROMOTIONID FROM P_GETPROMOTIONINFO(30010, 2, 10301, 10511, '2026-12-15 10:00:00')"), std::to_string(monthly));

    // Deleting takes the links with it.
    client_->promotion.DeletePromotion(monthly);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + std::to_string(monthly)), "0");
}

TEST_F(PromotionTest, RowsOfAnotherPromotionAreRefusedAndNothingIsSaved) {
    GrantPromotionScreen(10101);
    const std::int64_t other = Save("别人的", 1, "2026-12-01", "2026-12-31", 0, "", {{30010, "1"}});
    const std::int64_t mine = NewId();
    std::vector<data::Delta> deltas;
    deltas.push_back(Inserts("PROMOTION", {{{"ID_", data::Value(mine)}, {"NAME_", data::Value("我的")}, {"PROMOTIONTYPE", data::Value(1)}}}));
    deltas.push_back(Inserts("PROMOTIONWITHGOODS", {{{"ID_", data::Value(NewId())}, {"PROMOTIONID", data::Value(other)},
                                                     {"GOODSID", data::Value(std::int64_t{30020})}}}));
    EXPECT_EQ(Refusal([&] { client_->promotion.SavePromotion(mine, data::writeDeltas(deltas)); }), "只能保存本促销的数据！");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTION WHERE ID_ = " + std::to_string(mine)), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + std::to_string(other)), "1");

    // A delete of a stored row of the other promotion, sent as if it were this one's.
    const std::string line = Scalar("SELECT ID_ FROM PROMOTIONWITHGOODS WHERE PROMOTIONID = " + std::to_string(other));
    data::Delta del = Inserts("PROMOTIONWITHGOODS", {});
    data::DeltaChange c;
    c.kind = data::ChangeKind::Delete;
    c.oldValues.resize(del.fields.size());
    c.oldValues[static_cast<std::size_t>(del.fieldIndex("ID_"))] = data::Value(std::stoll(line));
    c.oldValues[static_cast<std::size_t>(del.fieldIndex("PROMOTIONID"))] = data::Value(mine);
    del.changes.push_back(c);
    EXPECT_EQ(Refusal([&] { client_->promotion.SavePromotion(mine, data::writeDeltas(std::vector<data::Delta>{del})); }),
              "只能保存本促销的数据！");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTIONWITHGOODS WHERE ID_ = " + line), "1");
}

TEST_F(PromotionTest, LookUpsAndTheConflictCheck) {
    GrantPromotionScreen(10101);
    // two running promotions of one goods, as stored before the service refused the second
    const std::int64_t running = Save("本周", 1, Today(-1), Today(1), 0, "", {{30010, "7"}});
    const std::int64_t edited = Save("编辑中", 1, Today(-1), Today(1), 0, "", {{30030, "6"}});
    Execute("UPDATE PROMOTIONWITHGOODS SET GOODSID = 30010 WHERE PROMOTIONID = " + std::to_string(edited));
    Save("明年", 1, "2030-01-01", "2030-01-31", 0, "", {{30010, "5"}});

    // Edited is the newest and wins; a goods outside every promotion echoes the caller's values.
    std::int64_t id = -7;
    std::string name = "原样";
    EXPECT_TRUE(client_->promotion.IsGoodsInPromotion(2, 30010, 10301, -1, 1, id, name));
    EXPECT_EQ(id, edited);
    EXPECT_EQ(name, "编辑中");
    id = -7;
    name = "原样";
    EXPECT_FALSE(client_->promotion.IsGoodsInPromotion(2, 30030, 10301, -1, 1, id, name));
    EXPECT_EQ(id, -7);
    EXPECT_EQ(name, "原样");
    auto goods = data::readDatasets(client_->promotion.QueryPromotionGoods(30010, 10301, -1, 2, 1));
    ASSERT_EQ(goods.size(), 1u);
    ASSERT_EQ(goods[0].recordCount(), 1u);
    EXPECT_EQ(goods[0].value("PRICE").asString(), "6.0000");
    EXPECT_EQ(client_->promotion.GetGoodsPromotion(rm::DateTime::fromCivil(2026, 12, 1), 30010, 10301, -1, 2), kvl::PromotionGoods{});

    // The editor lists the promotion it edits (IDTYPE 0), its storehouse and goods.
    const std::int64_t session = NewId();
    std::vector<std::vector<std::pair<std::string, data::Value>>> ids;
    for (auto [key, type] : {std::pair{edited, 0}, std::pair{std::int64_t{10301}, 1}, std::pair{std::int64_t{30010}, 3}})
        ids.push_back({{"SESSION_ID", data::Value(session)}, {"KEYID", data::Value(key)}, {"IDTYPE", data::Value(type)}});
    client_->promotion.UpdateData(data::writeDeltas(std::vector<data::Delta>{Inserts("PROMOTION_IDS", ids)}));
    // Promotions themselves are not written through the generic update.
    EXPECT_EQ(Refusal([&] {
                  client_->promotion.UpdateData(data::writeDeltas(std::vector<data::Delta>{
                      Inserts("PROMOTION", {{{"ID_", data::Value(NewId())}, {"PROMOTIONTYPE", data::Value(1)}}})}));
              }),
              "促销数据只能通过保存促销修改！");
    auto check = data::readDatasets(client_->promotion.GoodsPromotionCheck(session, 1, rm::DateTime::fromCivil(2000, 1, 1),
                                                                          rm::DateTime::fromCivil(2029, 12, 31)));
    ASSERT_EQ(check.size(), 1u);
    ASSERT_EQ(check[0].recordCount(), 1u);   // the overlapping one, not the edited nor next year's
    EXPECT_EQ(check[0].value("APROMOTIONID").asInt64(), running);
    EXPECT_EQ(check[0].value("AINPROMOTION").asInt64(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTION_IDS WHERE SESSION_ID = " + std::to_string(session)), "0");

    // GetPromotions: a negative id is any, goods 0 matches none.
    const auto from = rm::DateTime::fromCivil(2000, 1, 1), to = rm::DateTime::fromCivil(2100, 1, 1);
    EXPECT_EQ(data::readDatasets(client_->promotion.GetPromotions(from, to, -1, -1, -1, 2))[0].recordCount(),
              std::stoul(Scalar("SELECT COUNT(*) FROM PROMOTION")));
    EXPECT_EQ(data::readDatasets(client_->promotion.GetPromotions(from, to, 0, -1, -1, 2))[0].recordCount(), 0u);
    EXPECT_EQ(data::readDatasets(client_->promotion.GetPromotions(from, to, 30010, 10301, -1, 2))[0].recordCount(), 3u);
}

// The service runs the conflict check itself, whatever the editor did: a running promotion that
// shares a goods with another running promotion of its kind, in overlapping days, a storehouse and
// (wholesale) a partner, is refused with the editor's message and nothing of it is stored.
TEST_F(PromotionTest, APromotionOverlappingAnotherOfTheSameGoodsIsRefusedWithNothingStored) {
    GrantPromotionScreen(10101);
    Save("本周", 1, Today(-1), Today(1), 0, "", {{30010, "7"}});
    Save("批发", 0, Today(-1), Today(1), 0, "", {{30010, "6"}}, {10511});
    struct Case {
        const char* name;
        int type;
        std::string begin, end;
        std::int64_t goods;
        std::vector<std::int64_t> partners;
        std::string refusal;  // empty: saved
    };
    const std::vector<Case> cases = {
        {"同期同货", 1, Today(0), Today(5), 30010, {}, "商品：(矿泉水)在促销设置<本周>中正在促销，不能再次对此商品进行促销！"},
        {"两货一冲突", 1, Today(1), Today(1), 30010, {}, "商品：(矿泉水)在促销设置<本周>中正在促销，不能再次对此商品进行促销！"},
        {"同客户批发", 0, Today(0), Today(0), 30010, {10511, 10512}, "商品：(矿泉水)在促销设置<批发>中正在促销，不能再次对此商品进行促销！"},
        {"下月", 1, Today(2), Today(9), 30010, {}, ""},
        {"别的商品", 1, Today(0), Today(5), 30020, {}, ""},
        {"别的客户", 0, Today(0), Today(0), 30010, {10512}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string promotions = Scalar("SELECT COUNT(*) FROM PROMOTION"), goods = Scalar("SELECT COUNT(*) FROM PROMOTIONWITHGOODS");
        std::vector<std::pair<std::int64_t, std::string>> lines = {{c.goods, "5"}};
        if (std::string(c.name) == "两货一冲突") lines.insert(lines.begin(), {30030, "3"});
        EXPECT_EQ(Refusal([&] { Save(c.name, c.type, c.begin, c.end, 0, "", lines, c.partners); }),
                  c.refusal.empty() ? "<no error>" : c.refusal);
        if (!c.refusal.empty()) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTION"), promotions);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTIONWITHGOODS"), goods);
        } else {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PROMOTION WHERE NAME_ = '" + std::string(c.name) + "'"), "1");
        }
    }
}

} // namespace
