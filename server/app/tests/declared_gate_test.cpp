// Every cost and every shop a call can hand out is declared, so that the one gate applies it: a field,
// column or argument named like a cost is withheld from a user who may not see cost or declared
// harmless with its reason, and a storehouse, shop or partner argument is checked against the
// caller's shops or declared harmless with its reason, in every structure and operation of the
// contract (server/contract/kvLibrary.xml), every dataset of every service's schema (described
// against a fresh account set, so that a column a statement's "SELECT *" brings counts too) and every
// report procedure of the query service. A gap planted in each is named.

#include "kv/query/ProcedureList.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <regex>
#include <set>
#include <string>

ZEMBRA_DECLARE_SCHEMAS(allServiceSchemas);

namespace {

namespace data = zembra::data;
namespace fb = zembra::fb;

// A name that says it holds a cost: a cost, a profit (money less cost), the stock's or the last
// purchase's price.
bool LikeCost(const std::string& name) {
    static const std::regex cost("COST|PROFIT|STOCKPRICE|RECENTPRICE", std::regex::icase);
    return std::regex_search(name, cost);
}

// A name that says it names a storehouse, a shop or a partner (or a partner's class).
bool LikeScope(const std::string& name) {
    static const std::regex scope("^A?(STORE_?HOUSE|SHOP|PARTNER)(_?CLASS)?_?ID$", std::regex::icase);
    return std::regex_match(name, scope);
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return data::equalsNoCase(n, name); });
}

// What the contract leaves undeclared: "struct.field", "service.operation.argument" and, for an
// argument naming a storehouse, shop or partner, "service.operation.argument (scope)".
std::set<std::string> ContractGaps(const pugi::xml_document& contract) {
    std::set<std::string> gaps;
    for (const auto& s : contract.select_nodes("/library/struct")) {
        const std::string owner = s.node().attribute("name").as_string();
        for (const auto& f : s.node().children("field"))
            if (LikeCost(f.attribute("name").as_string()) && !f.attribute("cost"))
                gaps.insert(owner + "." + f.attribute("name").as_string());
    }
    for (const auto& op : contract.select_nodes("/library/service/operation")) {
        const std::string owner = std::string(op.parent().attribute("name").as_string()) + "." + op.node().attribute("name").as_string();
        for (const auto& p : op.node().children("param")) {
            const std::string name = p.attribute("name").as_string();
            if (LikeCost(name) && !p.attribute("cost")) gaps.insert(owner + "." + name);
            if (LikeScope(name) && !p.attribute("scope")) gaps.insert(owner + "." + name + " (scope)");
        }
    }
    return gaps;
}

// What a described dataset leaves undeclared: "service dataset.column" and, for a parameter naming a
// storehouse, shop or partner, "service dataset parameter (scope)".
std::set<std::string> DatasetGaps(const std::string& service, const data::SchemaDataset& described) {
    std::set<std::string> gaps;
    for (const auto& f : described.fields) {
        const std::string& name = f.field.name;
        if (LikeCost(name) && !Listed(described.cost, name) && !Listed(described.billMoney, name) && !Listed(described.costHarmless, name))
            gaps.insert(service + " " + described.name + "." + name);
    }
    for (const auto& p : described.params)
        if (LikeScope(p.name) && p.scope.empty()) gaps.insert(service + " " + described.name + " " + p.name + " (scope)");
    return gaps;
}

// What a report procedure leaves undeclared of its outputs (read from the database): "procedure.column".
std::set<std::string> ProcedureGaps(fb::Attachment& att, fb::Transaction& tr, const kv::query::AllowedProcedure& procedure) {
    std::set<std::string> gaps;
    fb::Statement st(att, tr,
                     "SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = :P "
                     "AND RDB$PARAMETER_TYPE = 1");
    st.set("P", procedure.name).open(tr);
    while (st.fetch()) {
        const std::string column = st.getString(0);
        if (LikeCost(column) && !Listed(procedure.costColumns, column) && !Listed(procedure.harmlessColumns, column))
            gaps.insert(procedure.name + "." + column);
    }
    return gaps;
}

TEST(DeclaredGate, EveryCostFieldAndEveryShopArgumentOfTheContractIsDeclared) {
    pugi::xml_document contract;
    ASSERT_TRUE(contract.load_file(zembra::testing::TestPath("Contract")));
    EXPECT_EQ(ContractGaps(contract), std::set<std::string>{});

    // planted: the last purchase price of the goods info, and the pick list's storehouse, undeclared
    contract.select_node("/library/struct[@name='GoodsInfo']/field[@name='RecentCostPrice']").node().remove_attribute("cost");
    contract.select_node("/library/service[@name='kvLookupService']/operation[@name='GetBaseGoodsByName']/param[@name='AStoreHouseId']")
        .node()
        .remove_attribute("scope");
    EXPECT_EQ(ContractGaps(contract),
              (std::set<std::string>{"GoodsInfo.RecentCostPrice", "kvLookupService.GetBaseGoodsByName.AStoreHouseId (scope)"}));
}

TEST(DeclaredGate, EveryCostColumnAndShopParameterOfEveryDatasetAndReportProcedureIsDeclared) {
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    fb::Transaction tr(att, {.readOnly = true});
    std::set<std::string> gaps;
    const data::SchemaDataset* pickList = nullptr;
    std::vector<data::Schema> schemas;
    for (const auto& file : allServiceSchemas())
        schemas.push_back(data::Schema::load(std::string_view(reinterpret_cast<const char*>(file.data), file.size), file.file));
    std::size_t walked = 0;
    for (const auto& schema : schemas)
        for (const auto& d : schema.datasets()) {
            try {
                const auto found = DatasetGaps(schema.service(), data::describeDataset(att, tr, d));
                gaps.insert(found.begin(), found.end());
                ++walked;
            } catch (const std::exception& e) {
                ADD_FAILURE() << schema.service() << " " << d.name << ": " << e.what();
            }
            if (schema.service() == "kvLookupService" && d.name == "P_GETGOODS_FOR_SELECT") pickList = &d;
        }
    for (const auto& p : kv::query::QueryProcedures().Entries()) {
        const auto found = ProcedureGaps(att, tr, p);
        gaps.insert(found.begin(), found.end());
    }
    std::string named;
    for (const auto& g : gaps) named += "\n  " + g;
    EXPECT_TRUE(gaps.empty()) << "undeclared:" << named;
    EXPECT_GT(walked, 300u);

    // planted: the pick list's average cost and its storehouse parameter, and a report's cost, undeclared
    ASSERT_TRUE(pickList);
    data::SchemaDataset planted = *pickList;
    planted.cost.clear();
    for (auto& p : planted.params)
        if (p.name == "ASTOREHOUSE_ID") p.scope.clear();
    EXPECT_EQ(DatasetGaps("kvLookupService", data::describeDataset(att, tr, planted)),
              (std::set<std::string>{"kvLookupService P_GETGOODS_FOR_SELECT.AVGCOSTPRICE",
                                     "kvLookupService P_GETGOODS_FOR_SELECT ASTOREHOUSE_ID (scope)"}));
    kv::query::AllowedProcedure report = *kv::query::QueryProcedures().Find("P_REPORT_BRISKSALE");
    std::set<std::string> undeclared;
    for (const auto& c : report.costColumns) undeclared.insert("P_REPORT_BRISKSALE." + c);
    report.costColumns.clear();
    EXPECT_EQ(ProcedureGaps(att, tr, report), undeclared);
    EXPECT_TRUE(undeclared.count("P_REPORT_BRISKSALE.SUM_COST"));
}

} // namespace
