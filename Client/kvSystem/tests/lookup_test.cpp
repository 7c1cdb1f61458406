// The lookup tables against the demo account set: one call loads them all, each equal to a plain SQL
// read; the bill-type filter; reloads by name and by master-data type; events from other clients.
#include "SystemFixture.hpp"

#include "zembra/data/stream.hpp"

#include <QTimer>

#include <algorithm>
#include <set>

namespace kvsystemtest {
namespace {

// The visible rows of a table as "id|name", sorted.
std::vector<std::string> Rows(TkvDataTable& t, const char* nameField = "Name_") {
    std::vector<std::string> out;
    auto& d = t.Data();
    const int id = d.fieldIndex("Id_"), name = d.fieldIndex(nameField);
    for (std::size_t i = 0; i < d.recordCount(); ++i) {
        const auto& row = d.visibleRow(i);
        out.push_back(row.values[static_cast<std::size_t>(id)].asString() + "|" +
                      (name < 0 || row.values[static_cast<std::size_t>(name)].isNull() ? std::string("<null>")
                                                                                      : row.values[static_cast<std::size_t>(name)].asString()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class Lookups : public SystemClient {
protected:
    void SetUp() override {
        SystemClient::SetUp();
        counting = std::make_unique<CountingChannel>(Framework().Channel());
        SystemGlobals().dmServices->GetServiceByName("kvLookupService").SetChannel(counting.get());
    }
    std::unique_ptr<CountingChannel> counting;
};

TEST_F(Lookups, OneCallLoadsEveryTableAsTheDatabaseHasIt) {
    Lookup().LoadAllLookups();
    EXPECT_EQ(counting->operations, std::vector<std::string>{"kvLookupService.GetLookups"});

    // No feature module is loaded here: the bill types of retail, serial numbers and logistics are hidden.
    struct Case {
        const char* logicalName;
        const char* sql;  // ID_ and the name, as the table should hold them
        const char* nameField = "Name_";
    };
    const Case cases[] = {
        {"BILLTYPE", "SELECT ID_, NAME_ FROM BILLTYPE WHERE ID_ NOT IN (1670, 1671, 1673, 1674, 1675)"},
        {"CONSUMER", "SELECT ID_, NAME_ FROM PARTNER"},
        {"VENDOR", "SELECT ID_, NAME_ FROM PARTNER"},
        {"PARTNER", "SELECT ID_, NAME_ FROM PARTNER"},
        {"DEPARTMENT", "SELECT ID_, NAME_ FROM DEPARTMENT"},
        {"EMPLOYEES", "SELECT ID_, NAME_ FROM EMPLOYEES"},
        {"GOODSCLASS", "SELECT ID_, NAME_ FROM SYSCLASSES WHERE CLASSTYPE = 'GOODSCLASS'"},
        {"PARTNERCLASS", "SELECT ID_, NAME_ FROM SYSCLASSES WHERE CLASSTYPE = 'PARTNERCLASS'"},
        {"STOREHOUSECLASS", "SELECT ID_, NAME_ FROM SYSCLASSES WHERE CLASSTYPE = 'STOREHOUSECLASS'"},
        {"POS", "SELECT ID_, NAME_ FROM POS"},
        {"SHOP", "SELECT ID_, NAME_ FROM SHOP"},
        {"STOREHOUSE", "SELECT ID_, NAME_ FROM STOREHOUSE WHERE ID_ > 0"},
        {"ACCOUNT", "SELECT ID_, NAME_ FROM ACCOUNT"},
        {"PAYMENTTYPE", "SELECT ID_, NAME_ FROM PAYMENTTYPE"},
        {"VIPCardClass", "SELECT ID_, NAME_ FROM VIPCARDCLASS"},
        {"BASEINFOEXPPROPERTIES", "SELECT ID_, PROPERTYNAME1 FROM BASEINFOEXPPROPERTIES", "PropertyName1"},
        {"MaterialFlowCompany", "SELECT ID_, NAME_ FROM MATERIALFLOWCOMPANY"},
        {"PriceNames", "SELECT ID_, NAME_ FROM PRICENAMES"},
        {"DiscNames", "SELECT ID_, NAME_ FROM DISCNAMES"},
    };
    auto att = server.Attach();
    std::size_t nonEmpty = 0;
    for (const auto& c : cases) {
        TkvDataTable* t = Lookup().GetTableByLogicalName(c.logicalName);
        ASSERT_NE(t, nullptr) << c.logicalName;
        EXPECT_TRUE(t->Active()) << c.logicalName;
        EXPECT_EQ(Rows(*t, c.nameField), Sorted(SqlRows(att, c.sql))) << c.logicalName;
        nonEmpty += t->Data().recordCount() > 0;
    }
    EXPECT_GE(nonEmpty, 12u);  // the demo set fills most of them
    EXPECT_FALSE(Lookup().GetTableByName("cdsGoods")->Active());  // tag 100 stays out

    // The name of an id resolves through the index.
    const auto partner = SqlRows(att, "SELECT FIRST 1 ID_, NAME_ FROM PARTNER ORDER BY ID_").front();
    const auto bar = partner.find('|');
    EXPECT_EQ(Lookup().GetTableByName("tbl_PARTNER")->NameOf(std::stoll(partner.substr(0, bar))).toStdString(), partner.substr(bar + 1));
    EXPECT_EQ(Lookup().GetTableByName("tbl_PARTNER")->NameOf(-12345), QString());
}

TEST_F(Lookups, TheBillTypeFilterHidesTheTypesOfFeaturesNotLoaded) {
    struct Case {
        TkvLoadedFeatures features;
        std::set<std::int64_t> hidden;
    };
    const Case cases[] = {
        {{false, false, false}, {1670, 1671, 1673, 1674, 1675}},
        {{true, false, false}, {1673, 1674, 1675}},
        {{false, true, false}, {1670, 1671, 1674, 1675}},
        {{false, false, true}, {1670, 1671, 1673}},
        {{true, true, true}, {}},
    };
    for (const auto& c : cases) {
        Lookup().Features = [&] { return c.features; };
        Lookup().LoadAllLookups();
        TkvDataTable& types = *Lookup().GetTableByName("tbl_BILLTYPE");
        for (std::int64_t id : {1670, 1671, 1673, 1674, 1675}) {
            const bool hidden = c.hidden.count(id) > 0;
            bool visible = false;
            for (std::size_t i = 0; i < types.Data().recordCount(); ++i)
                visible |= types.Data().visibleRow(i).values[static_cast<std::size_t>(types.Data().fieldIndex("Id_"))].asInt64() == id;
            EXPECT_EQ(visible, !hidden) << id;
        }
        // The name of a hidden type's code is empty; a visible one's is its name.
        EXPECT_EQ(Lookup().GetBillTypeName("RETAIL"), c.hidden.count(1670) ? QString() : QStringLiteral("零售单"));
        EXPECT_EQ(Lookup().GetBillTypeName("MaterialFlowPay"), c.hidden.count(1675) ? QString() : QStringLiteral("物流付款单"));
        EXPECT_EQ(Lookup().GetBillTypeName("materialflowpay"), QString());  // codes compare exactly
    }
}

TEST_F(Lookups, ReloadByLogicalNameInAnyCaseSortsThePriceListsById) {
    Lookup().LoadAllLookups();
    auto att = server.Attach();
    // A list with a lower id than every other, added last.
    att.executeImmediate("INSERT INTO PRICENAMES (ID_, NAME_) SELECT MIN(ID_) - 1, '试用价' FROM PRICENAMES");
    const std::int64_t lowest = std::stoll(FirstValue(att, "SELECT MIN(ID_) FROM PRICENAMES"));
    counting->operations.clear();
    Lookup().ReloadLookupByLogicalName("pricenames");
    EXPECT_EQ(counting->operations, std::vector<std::string>{"kvLookupService.GetLookupByLogicalName"});
    TkvDataTable& prices = *Lookup().GetTableByName("tbl_PriceNames");
    EXPECT_EQ(Rows(prices), Sorted(SqlRows(att, "SELECT ID_, NAME_ FROM PRICENAMES")));
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < prices.Data().recordCount(); ++i)
        ids.push_back(prices.Data().visibleRow(i).values[static_cast<std::size_t>(prices.Data().fieldIndex("Id_"))].asInt64());
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front(), lowest);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    counting->operations.clear();
    Lookup().ReloadLookupByLogicalName("NoSuchTable");  // no table: nothing is asked
    EXPECT_TRUE(counting->operations.empty());
}

TEST_F(Lookups, AnIncrementalRefreshMergesTheChangedRowsAndKeepsTheOthers) {
    Lookup().LoadAllLookups();
    TkvDataTable& partners = *Lookup().GetTableByName("tbl_PARTNER");
    const auto before = Rows(partners);
    ASSERT_GE(before.size(), 2u);
    auto att = server.Attach();
    const auto since = Framework().GetSystemInterface().GetServerTime();
    QTest::qWait(20);
    // Another client renames a partner through the master-data service.
    const std::int64_t renamed = std::stoll(FirstValue(att, "SELECT FIRST 1 ID_ FROM PARTNER ORDER BY ID_ DESC"));
    {
        OtherClient other(port);
        auto& base = other.Service<::kvLibrary::IkvBaseInfoService>("kvBaseInfoService");
        auto tables = zembra::data::readDatasets(base.GetBaseInfoById("PARTNER", renamed, std::nullopt));
        ASSERT_EQ(tables.size(), 1u);
        auto& partner = tables.front();
        partner.first();
        partner.edit();
        partner.setValue("NAME_", std::string("改名后的单位"));
        partner.post();
        base.SaveBaseInfo("PARTNER", zembra::data::writeDeltas(std::vector<zembra::data::Delta>{zembra::data::makeDelta(partner)}));
    }
    ASSERT_EQ(FirstValue(att, "SELECT NAME_ FROM PARTNER WHERE ID_ = " + std::to_string(renamed)), "改名后的单位");

    counting->operations.clear();
    Framework().GetLookupInterface().RefreshTable(8, since);
    EXPECT_EQ(counting->operations, std::vector<std::string>{"kvLookupService.GetLookupIncremental"});
    EXPECT_EQ(partners.NameOf(renamed), QStringLiteral("改名后的单位"));
    EXPECT_EQ(Rows(partners), Sorted(SqlRows(att, "SELECT ID_, NAME_ FROM PARTNER")));  // every other row stayed
    EXPECT_EQ(Rows(partners).size(), before.size());

    // Types without a table do nothing; a time of 0 fetches the whole table.
    counting->operations.clear();
    Framework().GetLookupInterface().RefreshTable(0, since);
    Framework().GetLookupInterface().RefreshTable(7, since);
    EXPECT_TRUE(counting->operations.empty());
    att.executeImmediate("DELETE FROM PARTNER WHERE ID_ = " + std::to_string(renamed) +
                                 " AND NOT EXISTS (SELECT 1 FROM BILL WHERE PARTNER_ID = " + std::to_string(renamed) + ")");
    Framework().GetLookupInterface().RefreshTable(8, rm::DateTime{});
    EXPECT_EQ(counting->operations, std::vector<std::string>{"kvLookupService.GetData"});
    EXPECT_EQ(Rows(partners), Sorted(SqlRows(att, "SELECT ID_, NAME_ FROM PARTNER")));
}

TEST_F(Lookups, AFailedLoadKeepsThePreviousRowsAndReportsTheError) {
    Lookup().LoadAllLookups();
    const auto partners = Rows(*Lookup().GetTableByName("tbl_PARTNER"));
    const auto storehouses = Rows(*Lookup().GetTableByName("tbl_STOREHOUSE"));
    counting->fail = true;
    EXPECT_THROW(Lookup().LoadAllLookups(), std::exception);
    EXPECT_THROW(Lookup().ReloadLookupByLogicalName("PARTNER"), std::exception);
    EXPECT_TRUE(Lookup().GetTableByName("tbl_PARTNER")->Active());
    EXPECT_EQ(Rows(*Lookup().GetTableByName("tbl_PARTNER")), partners);
    EXPECT_EQ(Rows(*Lookup().GetTableByName("tbl_STOREHOUSE")), storehouses);
}

TEST_F(Lookups, EventsOfOtherClientsArriveOnceEachRefreshSelectorsAndReloadTheTable) {
    Recorder recorder;
    Lookup().LoadAllLookups();
    int partnerRefreshes = 0;
    TkvSelectorSetup& selector = BaseInfoSelectController().Register("Partner", [&](bool refresh) { partnerRefreshes += refresh; });

    auto att = server.Attach();
    const std::int64_t renamed = std::stoll(FirstValue(att, "SELECT FIRST 1 ID_ FROM PARTNER ORDER BY ID_"));
    att.executeImmediate("UPDATE PARTNER SET NAME_ = '别处改的名称' WHERE ID_ = " + std::to_string(renamed));
    // The burst waits on the server while this client does not poll: a change notice already
    // waiting for a session is not queued again (the list is read again once either way), so one
    // poll brings one notice of each name. Then a last event, which comes after every event sent
    // before it: once it is here, anything sent twice would be here too.
    Framework().StopEvents();
    OtherClient other(port);
    auto& system = other.Service<::kvLibrary::IkvSystemService>("kvSystemService");
    for (int i = 0; i < 100; ++i) {
        system.NotifyBaseInfoChanged("Partner");
        system.NotifyBaseInfoChanged("NoSelectorHere");
    }
    Framework().StartEvents();
    system.NotifyBaseInfoChanged("LastOfTheBurst");
    ASSERT_TRUE(WaitFor([&] { return recorder.log.contains("BaseInfoChanged:LastOfTheBurst"); }, 60000));
    EXPECT_EQ(recorder.log.count("BaseInfoChanged:Partner"), 1);
    EXPECT_EQ(recorder.log.count("BaseInfoChanged:NoSelectorHere"), 1);
    EXPECT_EQ(recorder.log.size(), 3);
    EXPECT_EQ(partnerRefreshes, 1);
    // The table takes the other client's name, read again once for the one notice.
    EXPECT_TRUE(WaitFor([&] { return Lookup().GetTableByName("tbl_PARTNER")->NameOf(renamed) == QStringLiteral("别处改的名称"); }, 60000));
    const auto reloads = std::count(counting->operations.begin(), counting->operations.end(), "kvLookupService.GetLookupByLogicalName");
    EXPECT_EQ(reloads, 1);
    BaseInfoSelectController().Unregister(selector);
}

} // namespace
} // namespace kvsystemtest
