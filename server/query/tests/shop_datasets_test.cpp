// The query datasets of shop figures answer the session's shop only: over TCP, every dataset
// whose schema names its shop column gives a clerk of a second shop (made by SQL) and a clerk of
// the main shop each his own shop's rows, the rows its statement gives for that shop in plain SQL,
// whatever the where list says of the shop.
#include "query_client.hpp"
#include "server_fixture.hpp"

#include "kv/query/QueryService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

constexpr std::int64_t kBranchClerk = 17101;  // a clerk of the branch, shop 7
constexpr std::int64_t kMainClerk = 10101;    // a demo clerk of the main shop 2

// Sorted rows, numbers written alike whether they came as NUMERIC or as a double.
Rows Normal(Rows rows) {
    for (auto& row : rows)
        for (auto& cell : row) {
            char* end = nullptr;
            const double v = std::strtod(cell.c_str(), &end);
            if (!cell.empty() && *end == 0) {
                char text[64];
                std::snprintf(text, sizeof text, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
                cell = text;
            }
        }
    std::sort(rows.begin(), rows.end());
    return rows;
}

class ShopDatasetsTest : public ServerTest {
protected:
    void SetUp() override {
        kv::query::RegisterQueryService();
        ServerTest::SetUp();
        // The branch: a shop with a department, a clerk with a demo clerk's rights and password, and
        // half of the demo's figures: every other bill with its vouchers, a storehouse with its stock
        // and limits, every other partner balance.
        Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
        Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
                "SELECT 17101, '分店员', '17101', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
        Execute("INSERT INTO PERMIT (ID_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS) SELECT GEN_ID(GEN_KESTREL_ID, 1), 17101, "
                "ACTIONID, OWNER_TYPE, PERMITFLAGS FROM PERMIT WHERE USER_ID = 10101");
        // both clerks may see cost: the walk is about shops, and compares every figure with plain SQL
        Execute("DELETE FROM USERPERMIT WHERE NAME_ = '查看成本' AND USERID IN (10101, 17101)");
        Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") SELECT GEN_ID(GEN_KESTREL_ID, 1), ID_, '查看成本', '1' "
                "FROM EMPLOYEES WHERE ID_ IN (10101, 17101)");
        Execute("UPDATE BILL B SET SRCSHOP_ID = 7 WHERE MOD((SELECT COUNT(*) FROM BILL X WHERE X.ID_ < B.ID_), 2) = 0");
        Execute("UPDATE CREDENCE SET SHOP_ID = 7 WHERE BILL_ID IN (SELECT ID_ FROM BILL WHERE SRCSHOP_ID = 7)");
        Execute("UPDATE STOREHOUSE SET SHOP_ID = 7 WHERE ID_ = 10302");
        Execute("UPDATE PARTNERFINACIAL F SET SHOP_ID = 7 WHERE MOD((SELECT COUNT(*) FROM PARTNERFINACIAL X WHERE X.ID_ < F.ID_), 2) = 0");
    }

    Rows Sql(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }
    // The dataset's statement for one shop, in plain SQL, as `user` reads it.
    Rows ShopRows(const data::SchemaDataset& ds, std::int64_t shop, std::int64_t user) {
        const data::SchemaField* column = ds.findConditionColumn(ds.shop);
        std::string sql = ds.selectSql("(" + (column->source.empty() ? column->field.name : column->source) + " = " + std::to_string(shop) + ")");
        for (auto at = sql.find(":SESSIONUSERID"); at != std::string::npos; at = sql.find(":SESSIONUSERID"))
            sql.replace(at, 14, std::to_string(user));
        return Normal(Sql(sql));
    }
};

TEST_F(ShopDatasetsTest, EveryShopDatasetAnswersTheSessionsShopWhateverTheListSays) {
    const data::Schema& schema = module_->SchemaOf("kvQueryService");
    struct Reader {
        std::int64_t user, shop, other;
    };
    const std::vector<Reader> clerks = {{kBranchClerk, 7, 2}, {kMainClerk, 2, 7}}, administrator = {{0, 2, 7}};
    // the clerks may open every report screen; a dataset no screen reads is the administrator's
    for (const Reader& r : clerks) GrantScreensReadingAll(r.user, {"kvQueryService"});
    std::set<std::string> withRowsInBoth;
    std::size_t walked = 0;
    for (const auto& ds : schema.datasets()) {
        if (ds.shop.empty()) continue;
        ++walked;
        const data::SchemaField* column = ds.findConditionColumn(ds.shop);
        ASSERT_NE(column, nullptr) << ds.name;
        const std::string source = column->source.empty() ? column->field.name : column->source;
        std::set<std::int64_t> shopsWithRows;
        const bool administrators = ds.read.kind != data::ReadDeclaration::Kind::Anyone && ds.read.kind != data::ReadDeclaration::Kind::Rights;
        for (const Reader& r : clerks)
            if (administrators)
                EXPECT_EQ(Refusal([&] { QueryClient(module_->Port(), r.user).query.ExecuteQuery(ds.name, std::nullopt); }),
                          "只有系统管理员可以读取“" + ds.name + "”！");
        for (const Reader& r : administrators ? administrator : clerks) {
            QueryClient client(module_->Port(), r.user);
            const Rows want = ShopRows(ds, r.shop, r.user);
            if (!want.empty()) shopsWithRows.insert(r.shop);
            // the other shop named by the column's name and by its expression, equal and not equal
            const std::optional<kvl::kvQueryParamList> lists[] = {
                std::nullopt,
                kvl::kvQueryParamList{Param(column->field.name, rm::Variant(r.other))},
                kvl::kvQueryParamList{Param(source, rm::Variant(r.other))},
                kvl::kvQueryParamList{Param(column->field.name, rm::Variant(r.shop), 1)},
            };
            for (const auto& list : lists)
                EXPECT_EQ(Normal(Decode(client.query.ExecuteQuery(ds.name, list))), want)
                    << ds.name << " as " << r.user << " with " << (list ? list->size() : 0) << " entries";
        }
        if (shopsWithRows.size() == 2) withRowsInBoth.insert(ds.name);
    }
    EXPECT_GE(walked, 26u);
    // the walk shows something: the two shops' rows differ for the bills, the vouchers and the stock
    for (const char* name : {"BillSearch", "CheckPartnerAccountByBill", "BILLPAYMENT", "SALEREPORT_BILL"})
        EXPECT_TRUE(withRowsInBoth.count(name)) << name;
}

// Every query dataset that can tell rows of one shop from another's names its shop column, but
// for those that hold no shop's figures or take the shop as a parameter the server sets.
TEST_F(ShopDatasetsTest, EveryDatasetWithAShopColumnIsBoundToTheSession) {
    const std::set<std::string> unbound = {
        "STOREHOUSE",      // master data: every shop's storehouses by name, for the pick lists
        "PROMOTION",       // settings, not figures: the promotion screen lists them all
        "PUSHMONEYPLAN",   // settings: the commission plans
        "OverLimitDayWarn", "PREGOODSSTOCK",  // a shop parameter, which ExecuteQuery sets from the session
    };
    const data::Schema& schema = module_->SchemaOf("kvQueryService");
    for (const auto& ds : schema.datasets()) {
        bool shopColumn = false;
        for (const auto* list : {&ds.fields, &ds.conditionColumns})
            for (const auto& f : *list) {
                std::string upper = f.field.name;
                for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                shopColumn = shopColumn || (upper.find("SHOP") != std::string::npos && upper.find("DESTSHOP") == std::string::npos);
            }
        for (const auto& p : ds.params) shopColumn = shopColumn || p.name.find("SHOP") != std::string::npos;
        if (ds.name.find('$') != std::string::npos) continue;  // a sub-select of a text condition
        if (shopColumn) EXPECT_TRUE(!ds.shop.empty() || unbound.count(ds.name)) << ds.name << " names a shop but is not bound";
    }
}

} // namespace
