// Who writes a shop's records: a row that names a shop (a storehouse, a till, an account and its
// opening balances, a department, an employee through his department, a shop's settings and bill
// numbering, a partner's figures in a shop, a payment type, a promotion, a member card and its
// points) is written only by a user who may act for that shop, however it is sent (UpdateData,
// SaveBaseInfo, SaveEmployee, the system service's UpdateData, SavePromotion, DeletePromotion,
// DeleteVip, ModifyVIPScore, SetUserDefaultPartner). The clerk of the second shop holds a branch
// manager's rights, so that what refuses him is the shop alone; he keeps his own shop's records.
// The administrator's record is his alone, and no user moves himself to another department or
// changes whether he may log in. Every case over TCP, checked by plain SQL.
#include "server_fixture.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/db/query_text.hpp"
#include "zembra/fb/statement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

// Ids in the 171xx range are people AddBranchShop puts into the second shop (shop 7), while 10101
// is there before it. The SQL texts below repeat these ids as plain numbers, so a change here has
// to be carried into strings such as "WHERE ID_ = 17101".
constexpr std::int64_t kBranchManager = 17101;  // the second shop's clerk with a branch manager's rights
constexpr std::int64_t kBranchClerk = 17102;    // another clerk of the second shop
constexpr std::int64_t kMainManager = 10101;    // the main shop's clerk with the same rights

// Refusals are compared for equality with the whole message, punctuation included, so a server
// text that changes by one character fails the cases that expect it.
const std::string kAdministratorsRecord = "系统管理员的资料只有系统管理员本人可以修改！";
const std::string kOwnRecord = "不能删除自己的资料，也不能修改自己的所属部门和登录权限！";

using Values = std::vector<std::pair<std::string, data::Value>>;

// Fixture with two shops and two managers of equal rights. Change and its three short forms build
// the binary delta a screen would send, Rows reads the database beside the server, and the tests
// put the two together: send a delta as some user, then look at what is stored.
class ShopWritesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The branch and its two clerks come first, because the next line gives rights to one of
        // them.
        AddBranchShop({kBranchManager, kBranchClerk});
        GrantBranchManager(kBranchManager);
        // Both managers get the same rights, so a case that refuses one and would let the other
        // through can differ only in the shop.
        GrantBranchManager(kMainManager);
        // Only the main manager gets this right. It lets his attempt to grant shop 7 reach the
        // check of the shop, whereas the branch manager, who goes without it, is refused
        // GrantAllStorehouse with the message about the missing right.
        GrantScreens(kMainManager, {0x6DDE42950104A00C});  // 系统授权: the main office grants rights
        // The card belongs to shop 7 and starts at 10 points, so the 100 points added in the
        // second test have to read as 110.
        Execute("INSERT INTO VIPCARD (ID_, CODE_, NAME_, VIPCARDCLASS_ID, CURSCORE, SHOPID) VALUES (17911, 'VIP7001', '分店会员', 10901, 10, 7)");
        // a partner of no bill, with figures (all 0) in the main shop
        Execute("INSERT INTO PARTNER (ID_, CODE_, NAME_, PARTNERCLASS_ID) SELECT 17501, 'P7501', '两店往来单位', PARTNERCLASS_ID FROM PARTNER WHERE ID_ = 10501");
        // This row alone ties partner 17501 to shop 2. With it the branch manager may not delete
        // the partner; the second test moves the row to shop 7, and the same deletion then goes
        // through.
        Execute("INSERT INTO PARTNERFINACIAL (ID_, SHOP_ID, PARTNER_ID, INIRECIEVE, INIPAY, RECIEVE, PAY, REMAIN) VALUES (17502, 2, 17501, 0, 0, 0, 0, 0)");
    }

    // Each call opens an attachment of its own, so it sees committed data and not what a server
    // connection may still hold. Two results can be compared directly with ==, row by row and
    // column by column.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        fb::Attachment att = Attach();
        return zembra::db::queryRows(att, sql);
    }

    // One change of one row of a service's dataset, as a screen sends it: each value given is sent
    // as new, with the row's stored value as old (an update, a delete); a new row carries its values.
    rm::Binary Change(const std::string& service, const std::string& dataset, data::ChangeKind kind, std::int64_t id,
                      const Values& values = {}) {
        // The row is read here, when the delta is built, not when it is sent. A delta built before
        // another change of the same row would therefore carry outdated old values.
        fb::Attachment att = Attach();
        // The field definitions come from the server's own description of the dataset, so the
        // delta has the types the service expects and a test needs to name only the fields it
        // changes.
        const auto schema = module_->DescribedSchemaOf(service, "Demo", att);
        const auto& ds = schema->dataset(dataset);
        const auto fields = ds.datasetFields();
        data::Delta delta{ds.name, {}, {}};
        // An insert leaves oldValues empty and a delete leaves newValues empty; an update fills
        // both.
        data::DeltaChange change{.kind = kind};
        fb::Transaction tr(att, {.readOnly = true});
        // Adds one field to the delta together with its values. Field, old value and new value are
        // pushed in the same call, so that position i means the same field in each list that is
        // filled; pushing one without the others would shift the values onto wrong fields.
        const auto add = [&](const std::string& name, const data::Value& value) {
            const int i = data::findField(fields, name);
            // A misspelt field has to stop here: findField gives a negative index for it, which
            // the cast below would turn into a huge one.
            if (i < 0) throw std::runtime_error(dataset + " has no field " + name);
            const data::Field& f = fields[static_cast<std::size_t>(i)];
            delta.fields.push_back(f);
            if (kind != data::ChangeKind::Insert) {
                // The stored value is read by the row's id from the dataset's table. For
                // {"SHOP_ID", V(7)} on storehouse 10302 this puts the present shop 2 into
                // oldValues and 7 into newValues.
                fb::Statement st(att, tr, "SELECT " + name + " FROM " + ds.table + " WHERE ID_ = :ID");
                st.set("ID", id).open(tr);
                // A row that is not there gives a null old value instead of an error. The value is
                // coerced to the field's type, as the new one is, so both have the same form in
                // the delta.
                change.oldValues.push_back(st.fetch() ? data::coerce(f, st.getValue(0)) : data::Value());
                st.close();
            }
            // Coercing lets a test write V(1000) for a money field or V(0) for a flag without
            // knowing the exact column type.
            if (kind != data::ChangeKind::Delete) change.newValues.push_back(data::coerce(f, value));
        };
        // The id goes first and in every kind of change, since it tells which row is meant. In an
        // update its old and new values are equal.
        add("ID_", data::Value(id));
        for (const auto& [name, value] : values) add(name, value);
        tr.commit();
        delta.changes.push_back(change);
        // The format holds a list of deltas; here it is one dataset with one changed row.
        return data::writeDeltas(std::vector<data::Delta>{delta});
    }
    // Give it only the fields that change; the id is added by Change.
    rm::Binary Update(const std::string& service, const std::string& dataset, std::int64_t id, const Values& values) {
        return Change(service, dataset, data::ChangeKind::Update, id, values);
    }
    // The caller chooses the id. Fields left out are not in the delta at all, which is how the
    // case of a storehouse without a shop is made.
    rm::Binary Insert(const std::string& service, const std::string& dataset, std::int64_t id, const Values& values) {
        return Change(service, dataset, data::ChangeKind::Insert, id, values);
    }
    // Only the id and its stored value travel, with no new values.
    rm::Binary Delete(const std::string& service, const std::string& dataset, std::int64_t id) {
        return Change(service, dataset, data::ChangeKind::Delete, id);
    }
};

// Sent as a new value it empties a field. An empty SHOP_ID on a department counts as the main
// shop's, which is why that case is refused in the main shop's name.
const data::Value Null{};
// Shorthands that keep the case tables readable: V for whole numbers, T for text.
data::Value V(std::int64_t v) { return data::Value(v); }
data::Value T(const char* v) { return data::Value(std::string(v)); }

// A call of a logged-in user.
using Call = std::function<void(rm::IClientChannel&)>;
// The closure copies the name and the delta, because it runs long after this function has returned
// and its parameters are gone. The proxy is made at each call on whatever channel the caller hands
// over, so the user is settled by the login and not by the case.
Call BaseInfoSave(std::string logical, rm::Binary delta) {
    return [=](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SaveBaseInfo(logical, delta); };
}
// Same kind of delta as above but through the general UpdateData, which takes no logical name.
// Sending some datasets by one way and some by the other shows that the check does not hang on the
// entry point.
Call BaseInfoUpdate(rm::Binary delta) {
    return [=](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).UpdateData(delta); };
}
// SYSCONFIG, BILLTYPE and PERMIT_SHOP go through the system service, so their deltas must also be
// built with "kvSystemService" as the service name.
Call SystemUpdate(rm::Binary delta) {
    return [=](rm::IClientChannel& c) { kvl::TkvSystemService_Proxy(c).UpdateData(delta); };
}

// A table of forbidden calls, run one after another. Each has to fail with exactly its message and
// leave its watched rows as they were, so neither a silent success nor an error after a partial
// write can pass.
TEST_F(ShopWritesTest, ABranchManagerIsRefusedEveryRecordOfAnotherShopAndNothingIsWritten) {
    const char* B = "kvBaseInfoService";
    // The message names the shop that owns the record, so the name is read from the database
    // instead of being written out here. The same text serves the cases where the new shop is the
    // main one and those where the old shop is.
    const std::string kMainShopsRecord = "这是门店“" + Scalar("SELECT NAME_ FROM SHOP WHERE ID_ = 2") + "”的记录，您没有该门店的权限！";
    // Accounts and settings of the main shop are found by code or name and shop, as their ids are
    // not fixed by this fixture; stoll throws if no number comes back, which ends the test before
    // the table is built.
    const std::int64_t bank2 = std::stoll(Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1002' AND SHOP_ID = 2"));
    const std::int64_t canNegative2 = std::stoll(Scalar("SELECT ID_ FROM SYSCONFIG WHERE NAME_ = 'CanNegtiveStock' AND SHOPID = 2"));
    struct Case {
        const char* what;
        // Most cases use the branch manager. The main manager takes those where a shop check alone
        // would not refuse him, such as the administrator's record or a move from one department
        // of his shop to another.
        std::int64_t user;
        Call call;
        // The whole text is expected, so a case also settles which reason is given. SavePartner
        // and ModifyVIPScore put words of their own in front of the shop's message, and their
        // cases spell these out.
        std::string refusal;
        std::string watched;  // the rows plain SQL finds unchanged
    };
    // Deltas passed straight to BaseInfoSave, BaseInfoUpdate and SystemUpdate are built here,
    // before the first case runs. That works because no case may change anything, so their old
    // values stay true; a case that really wrote would have to build its delta inside a lambda.
    const std::vector<Case> cases = {
        // storehouses, tills, accounts and their opening balances
        {"the main shop's storehouse moved into his shop", kBranchManager, BaseInfoSave("StoreHouse", Update(B, "STOREHOUSE", 10302, {{"SHOP_ID", V(7)}})),
         kMainShopsRecord, "SELECT * FROM STOREHOUSE WHERE ID_ = 10302"},
        {"the main shop's storehouse changed", kBranchManager, BaseInfoUpdate(Update(B, "STOREHOUSE", 10302, {{"REMARK", T("分店改")}})),
         kMainShopsRecord, "SELECT * FROM STOREHOUSE WHERE ID_ = 10302"},
        {"the main shop's storehouse deleted", kBranchManager, BaseInfoUpdate(Delete(B, "STOREHOUSE", 10303)), kMainShopsRecord,
         "SELECT * FROM STOREHOUSE WHERE ID_ = 10303"},
        {"a storehouse added to the main shop", kBranchManager,
         BaseInfoSave("StoreHouse", Insert(B, "STOREHOUSE", 17399, {{"CODE_", T("79")}, {"NAME_", T("新仓")}, {"SHOP_ID", V(2)}})),
         kMainShopsRecord, "SELECT COUNT(*) FROM STOREHOUSE WHERE ID_ = 17399"},
        {"a storehouse added without a shop, the main shop's", kBranchManager,
         BaseInfoSave("StoreHouse", Insert(B, "STOREHOUSE", 17399, {{"CODE_", T("79")}, {"NAME_", T("新仓")}})), kMainShopsRecord,
         "SELECT COUNT(*) FROM STOREHOUSE WHERE ID_ = 17399"},
        {"the main shop's till moved into his shop", kBranchManager, BaseInfoUpdate(Update(B, "POS", 10952, {{"SHOP_ID", V(7)}})),
         kMainShopsRecord, "SELECT * FROM POS WHERE ID_ = 10952"},
        {"the main shop's bank account moved into his shop", kBranchManager,
         BaseInfoSave("Account", Update(B, "ACCOUNT", bank2, {{"SHOP_ID", V(7)}})), kMainShopsRecord,
         "SELECT * FROM ACCOUNT WHERE ID_ = " + std::to_string(bank2)},
        {"the main shop's bank account's opening balance", kBranchManager,
         BaseInfoUpdate(Update(B, "ACCOUNT", bank2, {{"INIDEBIT", V(1000)}, {"INIREMAIN", V(1000)}})), kMainShopsRecord,
         "SELECT * FROM ACCOUNT WHERE ID_ = " + std::to_string(bank2)},
        // departments and employees (an employee is of his department's shop)
        {"his department given to the main shop", kBranchManager, BaseInfoUpdate(Update(B, "DEPARTMENT", 17001, {{"SHOP_ID", Null}})),
         kMainShopsRecord, "SELECT * FROM DEPARTMENT WHERE ID_ = 17001"},
        {"the main shop's department renamed", kBranchManager, BaseInfoSave("Department", Update(B, "DEPARTMENT", 10001, {{"NAME_", T("分店改")}})),
         kMainShopsRecord, "SELECT * FROM DEPARTMENT WHERE ID_ = 10001"},
        {"a main-shop clerk's record", kBranchManager,
         [&](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SaveEmployee(10102, Update(B, "EMPLOYEES", 10102, {{"REMARK", T("改")}})); },
         kMainShopsRecord, "SELECT * FROM EMPLOYEES WHERE ID_ = 10102"},
        {"a main-shop clerk taken into his department", kBranchManager,
         BaseInfoUpdate(Update(B, "EMPLOYEES", 10102, {{"DEPARTMENT_ID", V(17001)}})), kMainShopsRecord, "SELECT * FROM EMPLOYEES WHERE ID_ = 10102"},
        {"a clerk of his given a main-shop department", kBranchManager,
         BaseInfoUpdate(Update(B, "EMPLOYEES", kBranchClerk, {{"DEPARTMENT_ID", V(10001)}})), kMainShopsRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 17102"},
        {"a main-shop clerk's default partner", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SetUserDefaultPartner(10102, 10501); }, kMainShopsRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 10102"},
        // a shop's settings and bill numbering
        {"the main shop's CanNegtiveStock", kBranchManager,
         SystemUpdate(Update("kvSystemService", "SYSCONFIG", canNegative2, {{"CURVALUE", T("1")}})), kMainShopsRecord,
         "SELECT * FROM SYSCONFIG WHERE SHOPID = 2 OR SHOPID IS NULL"},
        {"a setting added for the main shop", kBranchManager,
         SystemUpdate(Insert("kvSystemService", "SYSCONFIG", 17801, {{"NAME_", T("CanNegtiveStock")}, {"CURVALUE", T("1")}, {"SHOPID", V(2)}, {"CONFIGTYPE", V(0)}})),
         kMainShopsRecord, "SELECT COUNT(*) FROM SYSCONFIG WHERE ID_ = 17801"},
        {"the main shop's sale numbering", kBranchManager, SystemUpdate(Update("kvSystemService", "BILLTYPE", 109, {{"PREFIX", T("FD")}})),
         kMainShopsRecord, "SELECT * FROM BILLTYPE WHERE ID_ = 109"},
        // a partner's figures in a shop, the payment types
        {"a partner's figures in the main shop", kBranchManager,
         BaseInfoUpdate(Update(B, "PARTNERFINACIAL", 20001, {{"MAXRECIEVE", V(1)}, {"CREDITEDGE", V(99)}})), kMainShopsRecord,
         "SELECT * FROM PARTNERFINACIAL WHERE ID_ = 20001"},
        {"a partner's figures moved into his shop", kBranchManager,
         [&](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SavePartner(Update(B, "PARTNERFINACIAL", 20001, {{"SHOP_ID", V(7)}})); },
         "保存往来单位信息发生错误!" + kMainShopsRecord,
         "SELECT * FROM PARTNERFINACIAL WHERE ID_ = 20001"},
        {"a partner with figures in the main shop deleted", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).DeletePartner(17501); }, kMainShopsRecord,
         "SELECT P.ID_, F.ID_, F.SHOP_ID FROM PARTNER P LEFT JOIN PARTNERFINACIAL F ON F.PARTNER_ID = P.ID_ WHERE P.ID_ = 17501"},
        {"the main shop's payment type", kBranchManager, BaseInfoUpdate(Update(B, "PAYMENTTYPE", 2, {{"NAME_", T("分店卡")}})),
         kMainShopsRecord, "SELECT * FROM PAYMENTTYPE WHERE ID_ = 2"},
        // promotions and member cards
        {"the main shop's promotion deleted", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvPromotionService_Proxy(c).DeletePromotion(10961); }, kMainShopsRecord,
         "SELECT * FROM PROMOTION WHERE ID_ = 10961"},
        {"the main shop's promotion saved", kBranchManager,
         [&](rm::IClientChannel& c) {
             // Inside the lambda the delta is built only when the case runs. The id is given
             // twice, as the call's argument and in the delta, and both must name the same
             // promotion.
             kvl::TkvPromotionService_Proxy(c).SavePromotion(10961, Update("kvPromotionService", "PROMOTION", 10961, {{"NAME_", T("分店改")}}));
         },
         kMainShopsRecord, "SELECT * FROM PROMOTION WHERE ID_ = 10961"},
        {"a promotion saved for the main shop", kBranchManager,
         [&](rm::IClientChannel& c) {
             // The delta names shop 2 for a promotion that does not exist yet, so only the new
             // value can give the owner away. The second test sends the same promotion with shop 7
             // and is let through.
             kvl::TkvPromotionService_Proxy(c).SavePromotion(
                 17961, Insert("kvPromotionService", "PROMOTION", 17961, {{"NAME_", T("新促销")}, {"PROMOTIONTYPE", V(1)}, {"SHOPID", V(2)}}));
         },
         kMainShopsRecord, "SELECT COUNT(*) FROM PROMOTION WHERE ID_ = 17961"},
        {"1,000 points on a main-shop card", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvBillService_Proxy(c).ModifyVIPScore(10911, 1000, kBranchManager, "分店加分"); },
         "错误:" + kMainShopsRecord, "SELECT * FROM VIPCARD WHERE ID_ = 10911"},
        {"a main-shop card deleted", kBranchManager, [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).DeleteVip(10911); },
         kMainShopsRecord, "SELECT * FROM VIPCARD WHERE ID_ = 10911"},
        {"a main-shop card moved into his shop", kBranchManager, BaseInfoSave("VipCard", Update(B, "VIPCARD", 10911, {{"SHOPID", V(7)}})),
         kMainShopsRecord, "SELECT * FROM VIPCARD WHERE ID_ = 10911"},
        // the administrator, and one's own record
        {"the administrator barred by the main shop's manager", kMainManager, BaseInfoUpdate(Update(B, "EMPLOYEES", 0, {{"CANLOGIN", V(0)}})),
         kAdministratorsRecord, "SELECT * FROM EMPLOYEES WHERE ID_ = 0"},
        {"the administrator's record renamed", kMainManager,
         [&](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SaveEmployee(0, Update(B, "EMPLOYEES", 0, {{"NAME_", T("改")}})); },
         kAdministratorsRecord, "SELECT * FROM EMPLOYEES WHERE ID_ = 0"},
        {"the administrator's default partner", kMainManager,
         [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).SetUserDefaultPartner(0, 10501); }, kAdministratorsRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 0"},
        {"his own department emptied", kBranchManager, BaseInfoUpdate(Update(B, "EMPLOYEES", kBranchManager, {{"DEPARTMENT_ID", Null}})),
         kOwnRecord, "SELECT * FROM EMPLOYEES WHERE ID_ = 17101"},
        {"himself moved to another department of his shop", kMainManager,
         BaseInfoUpdate(Update(B, "EMPLOYEES", kMainManager, {{"DEPARTMENT_ID", V(10002)}})), kOwnRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 10101"},
        {"his own login switched", kBranchManager, BaseInfoUpdate(Update(B, "EMPLOYEES", kBranchManager, {{"CANLOGIN", V(0)}})), kOwnRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 17101"},
        {"his own record deleted", kBranchManager, BaseInfoUpdate(Delete(B, "EMPLOYEES", kBranchManager)), kOwnRecord,
         "SELECT * FROM EMPLOYEES WHERE ID_ = 17101"},
        // a shop is granted by who may act for it
        {"the branch granted to himself by the main shop's manager", kMainManager,
         SystemUpdate(Insert("kvSystemService", "PERMIT_SHOP", 17851, {{"USER_ID", V(kMainManager)}, {"SHOP_ID", V(7)}})),
         "这是门店“城东分店”的记录，您没有该门店的权限！", "SELECT * FROM PERMIT_SHOP WHERE USER_ID = 10101"},
        // granting every storehouse or partner class is the rights editor's
        {"every storehouse granted to himself", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).GrantAllStorehouse(kBranchManager); }, "您没有“系统授权”的权限！",
         "SELECT * FROM PERMIT_STOREHOUSE WHERE USER_ID = 17101"},
        {"every partner class granted to himself", kBranchManager,
         [](rm::IClientChannel& c) { kvl::TkvBaseInfoService_Proxy(c).GrantAllPartnerClassType(kBranchManager); }, "您没有“系统授权”的权限！",
         "SELECT * FROM PERMIT_PARTNERCLASS WHERE USER_ID = 17101"},
    };
    for (const auto& k : cases) {
        // A fresh login for each case, as the users differ and no case should depend on the state
        // an earlier refusal left in a connection.
        LoggedInChannel login(module_->Port(), k.user);
        // Read just before the call, so a case is compared with its own starting point. For an
        // insert the watched query is a count of the new id, which must be 0 both times.
        const auto before = Rows(k.watched);
        // Refusal turns the error into its text and gives "<no error>" when the call succeeds, so
        // a call that goes through fails here.
        EXPECT_EQ(Refusal([&] { k.call(login.channel); }), k.refusal) << k.what;
        // Most watched queries select whole rows, so a change in a column the delta never
        // mentioned would show as well. The partner's deletion watches the partner and his figures
        // together, since either could vanish alone.
        EXPECT_EQ(Rows(k.watched), before) << k.what;
    }
}

// The counterpart of the refusals: the same kinds of calls aimed at shop 7 must succeed and be
// stored, which shows that the check does not simply refuse a branch manager everything.
TEST_F(ShopWritesTest, ABranchManagerKeepsHisOwnShopsMasterDataAndSettings) {
    const char* B = "kvBaseInfoService";
    // One login serves the whole table, and the proxies below share its channel.
    LoggedInChannel login(module_->Port(), kBranchManager);
    kvl::TkvBaseInfoService_Proxy base(login.channel);
    kvl::TkvSystemService_Proxy system(login.channel);
    kvl::TkvPromotionService_Proxy promotions(login.channel);
    // a shop gets its own configuration as it is made
    const std::int64_t canNegative7 = std::stoll(Scalar("SELECT MIN(ID_) FROM SYSCONFIG WHERE NAME_ = 'CanNegtiveStock' AND SHOPID = 7"));
    struct Case {
        const char* what;
        // Takes no channel, because the lambdas use the proxies above by reference. Each delta is
        // built as its case runs, so its old values include what earlier cases have stored.
        std::function<void()> call;
        std::string sql;       // what plain SQL reads after it
        std::string expected;
    };
    // The order matters. Till 17951, account 17184, department 17002 and promotion 17961 are each
    // created by one case and used by a later one, and CanNegtiveStock is switched on before it is
    // switched off. Moving a case may break those after it.
    const std::vector<Case> cases = {
        {"his storehouse changed", [&] { base.UpdateData(Update(B, "STOREHOUSE", 17301, {{"REMARK", T("分店仓备注")}})); },
         "SELECT REMARK || '/' || SHOP_ID FROM STOREHOUSE WHERE ID_ = 17301", "分店仓备注/7"},
        {"a storehouse added to his shop",
         [&] { base.SaveBaseInfo("StoreHouse", Insert(B, "STOREHOUSE", 17302, {{"CODE_", T("72")}, {"NAME_", T("分店二仓")}, {"SHOP_ID", V(7)}})); },
         "SELECT NAME_ || '/' || SHOP_ID FROM STOREHOUSE WHERE ID_ = 17302", "分店二仓/7"},
        {"a till added to his shop",
         [&] { base.UpdateData(Insert(B, "POS", 17951, {{"CODE_", T("71")}, {"NAME_", T("分店收银台")}, {"SHOP_ID", V(7)}})); },
         "SELECT NAME_ || '/' || SHOP_ID FROM POS WHERE ID_ = 17951", "分店收银台/7"},
        {"his till changed", [&] { base.UpdateData(Update(B, "POS", 17951, {{"NAME_", T("分店一号台")}})); },
         "SELECT NAME_ || '/' || SHOP_ID FROM POS WHERE ID_ = 17951", "分店一号台/7"},
        {"an account added to his shop",
         [&] {
             // The account starts without an opening balance; the next case sets it to 500.
             base.SaveBaseInfo("Account", Insert(B, "ACCOUNT", 17184, {{"CODE_", T("1009")}, {"NAME_", T("分店备用金")}, {"SHOP_ID", V(7)}, {"DIRECTION", V(1)}}));
         },
         "SELECT NAME_ || '/' || SHOP_ID FROM ACCOUNT WHERE ID_ = 17184", "分店备用金/7"},
        {"his account's opening balance", [&] { base.UpdateData(Update(B, "ACCOUNT", 17184, {{"INIDEBIT", V(500)}})); },
         "SELECT CAST(INIDEBIT AS INTEGER) FROM ACCOUNT WHERE ID_ = 17184", "500"},
        {"his shop's accounts recalculated, as the account screen does after each change, the main shop's left alone",
         [&] {
             // Plain SQL spoils the figures of account 1001 in both shops behind the server's
             // back. The recalculation by the branch manager has to put shop 7's back to 0 and
             // leave shop 2's at 999; ordered by shop that reads "999/0". A recalculation of all
             // shops would give a different first figure.
             Execute("UPDATE ACCOUNT SET DEBIT = 999, TOTALREMAIN = 999 WHERE SHOP_ID IN (2, 7) AND CODE_ = '1001'");
             base.ReCalcAccount();
         },
         "SELECT LIST(CAST(DEBIT AS INTEGER), '/') FROM (SELECT DEBIT FROM ACCOUNT WHERE CODE_ = '1001' AND SHOP_ID IN (2, 7) "
         "ORDER BY SHOP_ID)",
         "999/0"},
        {"his department changed", [&] { base.UpdateData(Update(B, "DEPARTMENT", 17001, {{"REMARK", T("城东")}})); },
         "SELECT REMARK || '/' || SHOP_ID FROM DEPARTMENT WHERE ID_ = 17001", "城东/7"},
        {"a department added to his shop",
         [&] { base.SaveBaseInfo("Department", Insert(B, "DEPARTMENT", 17002, {{"CODE_", T("72")}, {"NAME_", T("分店仓储")}, {"PY_", T("FDCC")}, {"PARENTID", V(1)}, {"SHOP_ID", V(7)}})); },
         "SELECT NAME_ || '/' || SHOP_ID FROM DEPARTMENT WHERE ID_ = 17002", "分店仓储/7"},
        {"a clerk of his moved to that department and barred",
         [&] { base.SaveEmployee(kBranchClerk, Update(B, "EMPLOYEES", kBranchClerk, {{"DEPARTMENT_ID", V(17002)}, {"CANLOGIN", V(0)}})); },
         "SELECT DEPARTMENT_ID || '/' || CANLOGIN FROM EMPLOYEES WHERE ID_ = 17102", "17002/0"},
        {"his clerk's default partner", [&] { base.SetUserDefaultPartner(kBranchClerk, 10501); },
         "SELECT DEFAULTPARTNER_ID FROM EMPLOYEES WHERE ID_ = 17102", "10501"},
        {"his own record's remark", [&] { base.UpdateData(Update(B, "EMPLOYEES", kBranchManager, {{"REMARK", T("店长")}})); },
         "SELECT REMARK FROM EMPLOYEES WHERE ID_ = 17101", "店长"},
        {"his shop's CanNegtiveStock switched on",
         [&] { system.UpdateData(Update("kvSystemService", "SYSCONFIG", canNegative7, {{"CURVALUE", T("1")}})); },
         "SELECT CURVALUE FROM SYSCONFIG WHERE ID_ = " + std::to_string(canNegative7), "1"},
        {"and off again", [&] { system.UpdateData(Update("kvSystemService", "SYSCONFIG", canNegative7, {{"CURVALUE", T("0")}})); },
         "SELECT CURVALUE FROM SYSCONFIG WHERE ID_ = " + std::to_string(canNegative7), "0"},
        {"a partner with figures in his shop alone deleted",
         [&] {
             // Takes away the main shop's only hold on partner 17501, so the deletion refused in
             // the first test is now allowed.
             Execute("UPDATE PARTNERFINACIAL SET SHOP_ID = 7 WHERE ID_ = 17502");
             base.DeletePartner(17501);
         },
         "SELECT COUNT(*) FROM PARTNER WHERE ID_ = 17501", "0"},
        {"a payment type of his shop",
         [&] { base.UpdateData(Insert(B, "PAYMENTTYPE", 17601, {{"CODE_", T("71")}, {"NAME_", T("分店现金")}, {"SHOP_ID", V(7)}})); },
         "SELECT NAME_ || '/' || SHOP_ID FROM PAYMENTTYPE WHERE ID_ = 17601", "分店现金/7"},
        {"a promotion of his shop",
         [&] {
             // The id was free until now; the next case deletes the promotion again.
             promotions.SavePromotion(17961, Insert("kvPromotionService", "PROMOTION", 17961, {{"NAME_", T("分店促销")}, {"PROMOTIONTYPE", V(1)}, {"SHOPID", V(7)}}));
         },
         "SELECT NAME_ || '/' || SHOPID FROM PROMOTION WHERE ID_ = 17961", "分店促销/7"},
        {"his promotion deleted", [&] { promotions.DeletePromotion(17961); }, "SELECT COUNT(*) FROM PROMOTION WHERE ID_ = 17961", "0"},
        {"a card of his shop changed", [&] { base.SaveBaseInfo("VipCard", Update(B, "VIPCARD", 17911, {{"REMARK", T("常客")}})); },
         "SELECT REMARK FROM VIPCARD WHERE ID_ = 17911", "常客"},
        {"points on a card of his shop", [&] { kvl::TkvBillService_Proxy(login.channel).ModifyVIPScore(17911, 100, kBranchManager, "分店加分"); },
         "SELECT CAST(CURSCORE AS INTEGER) FROM VIPCARD WHERE ID_ = 17911", "110"},
    };
    for (const auto& k : cases) {
        // Checks first that the server raised nothing, then what it stored. Both are EXPECT, so
        // one failing case does not hide the others, though cases that build on it may fail with
        // it.
        EXPECT_EQ(Refusal(k.call), "<no error>") << k.what;
        EXPECT_EQ(Scalar(k.sql), k.expected) << k.what;
    }
}

// Shows both ends of the rule: a manager may grant the shop he acts for, and the administrator may
// write records of either shop. Calls are made without Refusal, so an unexpected error ends the
// test at once.
TEST_F(ShopWritesTest, TheAdministratorWritesEveryShopsRecordsAndAShopIsGrantedByWhoMayActForIt) {
    const char* B = "kvBaseInfoService";
    // the main shop's manager grants another user his own shop
    LoggedInChannel manager(module_->Port(), kMainManager);
    // The same insert into PERMIT_SHOP that is refused for shop 7 in the first test, here with
    // shop 2, for which this manager may act.
    kvl::TkvSystemService_Proxy(manager.channel).UpdateData(Insert("kvSystemService", "PERMIT_SHOP", 17851, {{"USER_ID", V(kBranchClerk)}, {"SHOP_ID", V(2)}}));
    EXPECT_EQ(Scalar("SELECT SHOP_ID FROM PERMIT_SHOP WHERE USER_ID = 17102"), "2");
    // User 0 is the administrator.
    LoggedInChannel admin(module_->Port(), 0);
    kvl::TkvBaseInfoService_Proxy base(admin.channel);
    // Moves the branch manager from department 17001 to the main shop's 10001, a change he may not
    // make himself. The login at the end of the test rests on it.
    base.UpdateData(Update(B, "EMPLOYEES", kBranchManager, {{"DEPARTMENT_ID", V(10001)}}));
    // Takes a storehouse from shop 7 to shop 2, so one change touches both shops.
    base.UpdateData(Update(B, "STOREHOUSE", 17301, {{"SHOP_ID", V(2)}}));
    // His own record is open to him; the remark is neither his department nor his login.
    base.UpdateData(Update(B, "EMPLOYEES", 0, {{"REMARK", T("管理员")}}));
    kvl::TkvBaseInfoService_Proxy(admin.channel).GrantAllStorehouse(kBranchClerk);
    EXPECT_EQ(Scalar("SELECT DEPARTMENT_ID FROM EMPLOYEES WHERE ID_ = 17101"), "10001");
    EXPECT_EQ(Scalar("SELECT SHOP_ID FROM STOREHOUSE WHERE ID_ = 17301"), "2");
    EXPECT_EQ(Scalar("SELECT REMARK FROM EMPLOYEES WHERE ID_ = 0"), "管理员");
    // moved to a main-shop department, he logs in as the main shop's and writes its records
    LoggedInChannel moved(module_->Port(), kBranchManager);
    // The branch manager was refused this very storehouse and field in the first test. His rights
    // are the same as then, so only the new department can make the difference.
    kvl::TkvBaseInfoService_Proxy(moved.channel).UpdateData(Update(B, "STOREHOUSE", 10302, {{"REMARK", T("总店改")}}));
    EXPECT_EQ(Scalar("SELECT REMARK FROM STOREHOUSE WHERE ID_ = 10302"), "总店改");
}

} // namespace
