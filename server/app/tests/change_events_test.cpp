// Change events over TCP: a session registered for a dataset is sent, when another session writes it,
// only what his own read of the dataset answers, and a user barred since his login is sent nothing.
#include "server_fixture.hpp"

#include "kv/app/LoginService.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <functional>
#include <map>

namespace kvtest {
namespace {

namespace kvl = ::kvLibrary;

constexpr std::int64_t kBlind = 10101;        // a clerk of the main shop without 查看成本
constexpr std::int64_t kSeesCost = 10103;     // a clerk of the main shop with 查看成本
constexpr std::int64_t kBranchClerk = 17101;  // the clerk of shop 7 城东分店
constexpr std::int64_t kRightless = 19901;    // a clerk of the main shop without any right
constexpr std::int64_t kBranchStock = 17501;  // shop 7's stock account 1243

// A session of a user with the proxies the writes and the registrations go through.
struct Session : LoggedInChannel {
    Session(std::uint16_t port, std::int64_t user)
        : LoggedInChannel(port, user), baseInfo(channel), system(channel), framework(channel), events(channel) {}
    kvl::TkvBaseInfoService_Proxy baseInfo;
    kvl::TkvSystemService_Proxy system;
    kvl::TkvFrameworkService_Proxy framework;
    ChangeEvents events;
};

// A value of a change's row by its field's name: "<none>" when the delta has no such field or the row
// no values, "<null>" for NULL.
std::string ValueOf(const data::Delta& delta, const std::vector<data::Value>& row, std::string_view field) {
    const int i = delta.fieldIndex(field);
    if (i < 0 || static_cast<std::size_t>(i) >= row.size()) return "<none>";
    return row[static_cast<std::size_t>(i)].isNull() ? "<null>" : row[static_cast<std::size_t>(i)].asString();
}

// What a session was sent, one line a change: "DATASET kind ID_ FIELD=old>new ..." for the fields
// asked, in the order sent.
std::vector<std::string> Lines(const std::vector<ChangeEvents::Event>& events, const std::vector<std::string>& fields) {
    std::vector<std::string> lines;
    for (const auto& e : events)
        for (const auto& c : e.delta.changes) {
            const char* kind = c.kind == data::ChangeKind::Insert ? "insert" : c.kind == data::ChangeKind::Update ? "update" : "delete";
            const auto& row = c.kind == data::ChangeKind::Delete ? c.oldValues : c.newValues;
            std::string line = e.dataset + " " + kind + " " + ValueOf(e.delta, row, "ID_");
            for (const auto& f : fields) {
                line += " " + f + "=";
                if (c.kind == data::ChangeKind::Update) line += ValueOf(e.delta, c.oldValues, f) + ">";
                line += ValueOf(e.delta, row, f);
            }
            lines.push_back(line);
        }
    return lines;
}

// Reads a dataset as the administrator, edits the rows of `ids`, and writes the delta through
// the same service's UpdateData.
void Rename(kvl::IDataAbstractService& service, const std::string& dataset, std::initializer_list<std::int64_t> ids,
            const std::string& suffix) {
    auto sets = data::readDatasets(service.GetData(kvl::StringArray{dataset}, std::nullopt));
    auto& ds = sets.at(0);
    for (const auto id : ids) {
        if (!ds.locate("ID_", data::Value(id))) throw std::runtime_error(dataset + " has no row " + std::to_string(id));
        ds.edit();
        ds.setValue("NAME_", data::Value(ds.value("NAME_").asString() + suffix));
        ds.post();
    }
    const data::Delta delta = data::makeDelta(ds);
    (void)service.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1)));
}

class ChangeEventsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddBranchShop({kBranchClerk});
        Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT " + std::to_string(kRightless) +
                ", '无权员', '" + std::to_string(kRightless) + "', DEPARTMENT_ID, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = " +
                std::to_string(kBlind));
        stock_ = std::stoll(Scalar("SELECT ID_ FROM ACCOUNT WHERE CODE_ = '1243' AND SHOP_ID = 2"));
        // the branch's own stock account, as its chart would hold it
        Execute("INSERT INTO ACCOUNT (ID_, NAME_, CODE_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, "
                "TOTALREMAIN, DIRECTION, ISSYSACCOUNT, LVL) SELECT " + std::to_string(kBranchStock) +
                ", NAME_, CODE_, 7, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN, DEBIT, CREDIT, TOTALSUM, 777.25, DIRECTION, ISSYSACCOUNT, LVL "
                "FROM ACCOUNT WHERE ID_ = " + std::to_string(stock_));
    }
    std::int64_t stock_ = 0;
};

// What a write of the administrator sends each listener: the change of what his own read answers. A
// user without the right to read the rights table may not register for it and is sent nothing of a
// new right; a clerk without 查看成本 is sent the stock account's and a goods' changes without their
// TOTALREMAIN and RECENTPRICE, which the clerk who may see cost is sent as plain SQL reads them; shop
// 7's clerk is sent his own shop's stock account and nothing of shop 2's.
TEST_F(ChangeEventsTest, AListenerIsSentOfAWriteOnlyWhatHisOwnReadAnswers) {
    const std::string stock = std::to_string(stock_), branchStock = std::to_string(kBranchStock);
    const std::string goods = Scalar("SELECT FIRST 1 ID_ FROM GOODS WHERE RECENTPRICE > 0 ORDER BY ID_");
    const std::string stockRemain = Scalar("SELECT TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + stock);
    const std::string recentPrice = Scalar("SELECT RECENTPRICE FROM GOODS WHERE ID_ = " + goods);
    const std::string stockName = Scalar("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + stock);
    const std::string goodsName = Scalar("SELECT NAME_ FROM GOODS WHERE ID_ = " + goods);
    ASSERT_NE(stockRemain, "<null>");
    ASSERT_NE(std::stod(stockRemain), 0.0) << "the stock account holds a figure to withhold";
    ASSERT_EQ(Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(kBlind) + ") FROM RDB$DATABASE"), "0");
    ASSERT_EQ(Scalar("SELECT F_RPT_VIEWCOST(" + std::to_string(kSeesCost) + ") FROM RDB$DATABASE"), "1");

    Session writer(module_->Port(), 0);
    std::map<std::int64_t, std::unique_ptr<Session>> listeners;
    for (const std::int64_t user : {std::int64_t{0}, kBlind, kSeesCost, kBranchClerk, kRightless})
        listeners[user] = std::make_unique<Session>(module_->Port(), user);

    struct Registration {
        std::int64_t user;
        std::function<void(Session&)> call;
        std::string refusal;
    };
    const Registration registrations[] = {
        {0, [](Session& s) { s.system.RegisterForDataChangeNotification("PERMIT"); }, "<no error>"},
        {kRightless, [](Session& s) { s.system.RegisterForDataChangeNotification("permit"); },
         "您没有“系统授权”的权限，不能读取“PERMIT”！"},
        {kRightless, [](Session& s) { s.framework.RegisterForDataChangeNotification("PERMIT"); }, "只有系统管理员可以读取“PERMIT”！"},
        {kBlind, [](Session& s) { s.system.RegisterForDataChangeNotification("PERMIT"); }, "您没有“系统授权”的权限，不能读取“PERMIT”！"},
    };
    for (const auto& r : registrations) EXPECT_EQ(Refusal([&] { r.call(*listeners[r.user]); }), r.refusal) << r.user;
    for (const std::int64_t user : {kBlind, kSeesCost, kBranchClerk, kRightless}) {
        listeners[user]->baseInfo.RegisterForDataChangeNotification("ACCOUNT");
        listeners[user]->baseInfo.RegisterForDataChangeNotification("GOODS");
    }

    // a new right of the clerk's, written as the rights editor writes it
    auto permits = data::readDatasets(writer.system.GetData(kvl::StringArray{"PERMIT"}, std::nullopt));
    permits.at(0).append();
    permits[0].setValue("ID_", data::Value(std::int64_t{19990}));
    permits[0].setValue("USER_ID", data::Value(kBlind));
    permits[0].setValue("ACTIONID", data::Value(std::int64_t{0x6DDE42950104A00C}));
    permits[0].setValue("OWNER_TYPE", data::Value(std::int64_t{0}));
    permits[0].setValue("PERMITFLAGS", data::Value(std::int64_t{-1}));
    permits[0].post();
    const data::Delta permit = data::makeDelta(permits[0]);
    (void)writer.system.UpdateData(data::writeDeltas(std::span<const data::Delta>(&permit, 1)));
    ASSERT_EQ(Scalar("SELECT USER_ID FROM PERMIT WHERE ID_ = 19990"), std::to_string(kBlind));

    Rename(writer.baseInfo, "ACCOUNT", {stock_, kBranchStock}, "（改）");
    Rename(writer.baseInfo, "GOODS", {std::stoll(goods)}, "（改）");
    ASSERT_EQ(Scalar("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + stock), stockName + "（改）");

    const std::map<std::int64_t, std::vector<std::string>> expected = {
        {0, {"PERMIT insert 19990 USER_ID=10101 PERMITFLAGS=-1"}},
        {kRightless,
         {"ACCOUNT update " + stock + " NAME_=" + stockName + ">" + stockName + "（改）" + " TOTALREMAIN=<null>><null> SHOP_ID=2>2",
          "GOODS update " + goods + " NAME_=" + goodsName + ">" + goodsName + "（改）" + " RECENTPRICE=<null>><null>"}},
        {kBlind,
         {"ACCOUNT update " + stock + " NAME_=" + stockName + ">" + stockName + "（改）" + " TOTALREMAIN=<null>><null> SHOP_ID=2>2",
          "GOODS update " + goods + " NAME_=" + goodsName + ">" + goodsName + "（改）" + " RECENTPRICE=<null>><null>"}},
        {kSeesCost,
         {"ACCOUNT update " + stock + " NAME_=" + stockName + ">" + stockName + "（改）" + " TOTALREMAIN=" + stockRemain + ">" + stockRemain +
              " SHOP_ID=2>2",
          "GOODS update " + goods + " NAME_=" + goodsName + ">" + goodsName + "（改）" + " RECENTPRICE=" + recentPrice + ">" + recentPrice}},
        {kBranchClerk,
         {"ACCOUNT update " + branchStock + " NAME_=" + stockName + ">" + stockName + "（改）" + " TOTALREMAIN=<null>><null> SHOP_ID=7>7",
          "GOODS update " + goods + " NAME_=" + goodsName + ">" + goodsName + "（改）" + " RECENTPRICE=<null>><null>"}},
    };
    for (const auto& [user, lines] : expected) {
        SCOPED_TRACE(user);
        const auto events = listeners[user]->events.Take();
        std::vector<std::string> sent;
        for (const auto& e : events) {
            const std::vector<std::string> fields = e.dataset == "PERMIT"  ? std::vector<std::string>{"USER_ID", "PERMITFLAGS"}
                                                    : e.dataset == "GOODS" ? std::vector<std::string>{"NAME_", "RECENTPRICE"}
                                                                           : std::vector<std::string>{"NAME_", "TOTALREMAIN", "SHOP_ID"};
            for (auto& line : Lines({e}, fields)) sent.push_back(line);
        }
        EXPECT_EQ(sent, lines);
    }
    EXPECT_TRUE(writer.events.Take().empty()) << "the writer is not told of his own write";

    // no longer registered: the next write sends him nothing
    listeners[kBlind]->baseInfo.UnregisterForDataChangeNotification("account");
    Rename(writer.baseInfo, "ACCOUNT", {stock_}, "2");
    EXPECT_TRUE(listeners[kBlind]->events.Take().empty());
    EXPECT_EQ(listeners[kSeesCost]->events.Take().size(), 1u);
}

// The master-data screens save through SaveBaseInfo (and SavePartner, SaveEmployee, which write the
// same way): its write tells the listeners as UpdateData's does, after the commit, each what his own
// read answers. The administrator renames the main shop's stock account, then the branch's: the clerk
// who may see cost is sent the first with its figure, the clerk without 查看成本 without it, shop 7's
// clerk nothing of it and the second alone; a save refused writes nothing and tells nobody.
TEST_F(ChangeEventsTest, AMasterDataSaveTellsEachListenerWhatHisReadAnswers) {
    const std::string stock = std::to_string(stock_), branchStock = std::to_string(kBranchStock);
    const std::string stockRemain = Scalar("SELECT TOTALREMAIN FROM ACCOUNT WHERE ID_ = " + stock);
    const std::string stockName = Scalar("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + stock);
    // a name of the branch's own, which a rename of the main shop's chart leaves as it is
    Execute("UPDATE ACCOUNT SET NAME_ = '分店库存' WHERE ID_ = " + branchStock);
    Session writer(module_->Port(), 0);
    std::map<std::int64_t, std::unique_ptr<Session>> listeners;
    for (const std::int64_t user : {kBlind, kSeesCost, kBranchClerk}) {
        listeners[user] = std::make_unique<Session>(module_->Port(), user);
        listeners[user]->baseInfo.RegisterForDataChangeNotification("ACCOUNT");
    }
    // the account screen's save: the rows renamed, sent as one delta of the dataset
    const auto save = [&](kvl::TkvBaseInfoService_Proxy& by, std::int64_t id, const std::string& suffix) {
        auto sets = data::readDatasets(writer.baseInfo.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt));
        auto& ds = sets.at(0);
        if (!ds.locate("ID_", data::Value(id))) throw std::runtime_error("ACCOUNT has no row " + std::to_string(id));
        ds.edit();
        ds.setValue("NAME_", data::Value(ds.value("NAME_").asString() + suffix));
        ds.post();
        const data::Delta delta = data::makeDelta(ds);
        by.SaveBaseInfo("ACCOUNT", data::writeDeltas(std::span<const data::Delta>(&delta, 1)));
    };
    const auto sent = [&](std::int64_t user) {
        std::vector<std::string> lines;
        for (auto& line : Lines(listeners[user]->events.Take(), {"NAME_", "TOTALREMAIN", "SHOP_ID"})) lines.push_back(line);
        return lines;
    };

    save(writer.baseInfo, stock_, "（存）");
    ASSERT_EQ(Scalar("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + stock), stockName + "（存）");
    const std::string renamed = " NAME_=" + stockName + ">" + stockName + "（存）";
    EXPECT_EQ(sent(kSeesCost), std::vector<std::string>{"ACCOUNT update " + stock + renamed + " TOTALREMAIN=" + stockRemain + ">" + stockRemain + " SHOP_ID=2>2"});
    EXPECT_EQ(sent(kBlind), std::vector<std::string>{"ACCOUNT update " + stock + renamed + " TOTALREMAIN=<null>><null> SHOP_ID=2>2"});
    EXPECT_EQ(sent(kBranchClerk), std::vector<std::string>{}) << "another shop's account";

    save(writer.baseInfo, kBranchStock, "（分）");
    EXPECT_EQ(sent(kBranchClerk),
              std::vector<std::string>{"ACCOUNT update " + branchStock + " NAME_=分店库存>分店库存（分） TOTALREMAIN=<null>><null> SHOP_ID=7>7"});
    EXPECT_EQ(sent(kBlind), std::vector<std::string>{}) << "another shop's account";
    EXPECT_EQ(sent(kSeesCost), std::vector<std::string>{}) << "another shop's account";

    // a clerk without the account screen's 修改 is refused: nothing written, nobody told
    Session rightless(module_->Port(), kRightless);
    EXPECT_NE(Refusal([&] { save(rightless.baseInfo, stock_, "（拒）"); }), "<no error>");
    EXPECT_EQ(Scalar("SELECT NAME_ FROM ACCOUNT WHERE ID_ = " + stock), stockName + "（存）");
    for (const std::int64_t user : {kBlind, kSeesCost, kBranchClerk}) EXPECT_EQ(sent(user), std::vector<std::string>{}) << user;
    EXPECT_TRUE(writer.events.Take().empty()) << "the writer is not told of his own write";
}

// A user barred from logging in since his login (CANLOGIN 0) is refused his events at his next poll
// and his session ends with it: nothing of what was queued for him is sent.
TEST_F(ChangeEventsTest, ABarredUsersPollIsRefusedAndEndsHisSession) {
    Session writer(module_->Port(), 0);
    Session listener(module_->Port(), kBlind);
    listener.baseInfo.RegisterForDataChangeNotification("ACCOUNT");
    Rename(writer.baseInfo, "ACCOUNT", {stock_}, "（一）");
    ASSERT_EQ(module_->EventRepository().pending(listener.channel.sessionId()), 1u);
    const rm::Guid session = listener.channel.sessionId();

    Execute("UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = " + std::to_string(kBlind));
    Rename(writer.baseInfo, "ACCOUNT", {stock_}, "（二）");
    EXPECT_EQ(Refusal([&] { (void)listener.events.Take(); }), kv::app::kLoginDisabled);
    EXPECT_TRUE(listener.events.heard.empty());
    EXPECT_EQ(module_->SessionManager().peek(session), nullptr);
    EXPECT_TRUE(listener.channel.sessionId().isNil());
    try {
        (void)listener.baseInfo.GetData(kvl::StringArray{"ACCOUNT"}, std::nullopt);
        ADD_FAILURE() << "the session lived on";
    } catch (const rm::RemoteException& e) {
        EXPECT_EQ(e.className(), rm::error_class::kSessionNotFound) << e.what();
    }
    EXPECT_FALSE(writer.login.IsUserLogin(kBlind));
}

} // namespace
} // namespace kvtest
