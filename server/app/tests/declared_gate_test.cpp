// Every figure and every shop a call can hand out is declared, so that the one gate applies it. Every
// number that is not a whole number (a NUMERIC with decimals, a DOUBLE or FLOAT column, a Double,
// Currency or Decimal of the contract) says what it is, whatever its name: a quantity, sale money, a
// cost, the money of a bill (withheld by its bill type), an account's figure (withheld by its
// account), or harmless with its reason — in every structure and operation answer of the contract
// (server/contract/kvLibrary.xml), every field and condition column of every dataset of every
// service's schema (described against a fresh account set, so that a column a statement's
// "SELECT *" brings counts too) and every output of the report procedures of the query service.
// A storehouse, shop or partner argument is checked against the caller's shops or declared harmless
// with its reason. Every table a dataset writes that names a shop (its own, or its department's)
// declares the shop of its rows, which the generic writes bind. A gap planted of each kind is named.

#include "kv/query/ProcedureList.hpp"

#include "zembra/data/fill.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/db/temp_database.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>

ZEMBRA_DECLARE_SCHEMAS(allServiceSchemas);

namespace {

namespace data = zembra::data;
namespace fb = zembra::fb;

// A name that says it names a storehouse, a shop or a partner (or a partner's class).
bool LikeScope(const std::string& name) {
    static const std::regex scope("^A?(STORE_?HOUSE|SHOP|PARTNER)(_?CLASS)?_?ID$", std::regex::icase);
    return std::regex_match(name, scope);
}

// A name that says it names an account, by its id or its code ("ACCOUNTID", "AACCOUNTCODE", "ACCOUNT_ID").
bool LikeAccount(const std::string& name) {
    static const std::regex account("^A?A?C+OUNT_?(ID|CODE)$", std::regex::icase);
    return std::regex_match(name, account);
}

// A number that is not a whole number: what must say what it is.
bool Fractional(const data::Field& f) {
    return (f.type == data::FieldType::Numeric && f.scale > 0) || f.type == data::FieldType::Double;
}
bool FractionalType(const std::string& type) {
    std::string t = data::upperAscii(type);
    return t == "DOUBLE" || t == "CURRENCY" || t == "DECIMAL";
}

// "" when a number is declared once; else what is wrong, to follow its name.
std::string Classified(const data::NumberKinds& kinds, const std::string& column) {
    const auto of = kinds.kindsOf(column);
    if (of.size() == 1) return "";
    if (of.empty()) return " (unclassified)";
    std::string both;
    for (const char* k : of) both += (both.empty() ? "" : ", ") + std::string(k);
    return " (declared " + both + ")";
}

// A contract's number declares cost="withheld" or "purchase" (withheld by the invoker) or kind="...".
bool ContractNumberDeclared(const pugi::xml_node& n) {
    const std::string cost = n.attribute("cost").as_string();
    return n.attribute("kind") || cost == "withheld" || cost == "purchase";
}

// What the contract leaves undeclared: "struct.field", "service.operation.argument" (a number), for
// an id the caller gives or an argument named like a storehouse, shop, partner or account
// "service.operation.argument (scope)", and for an operation that does not say who may call it
// "service.operation (access)".
std::set<std::string> ContractGaps(const pugi::xml_document& contract) {
    std::set<std::string> gaps;
    const auto number = [&](const pugi::xml_node& n, const std::string& name) {
        if (FractionalType(n.attribute("type").as_string()) && !ContractNumberDeclared(n)) gaps.insert(name);
    };
    for (const auto& s : contract.select_nodes("/library/struct")) {
        const std::string owner = s.node().attribute("name").as_string();
        for (const auto& f : s.node().children("field")) number(f, owner + "." + f.attribute("name").as_string());
    }
    for (const auto& op : contract.select_nodes("/library/service/operation")) {
        const std::string owner = std::string(op.parent().attribute("name").as_string()) + "." + op.node().attribute("name").as_string();
        if (!op.node().attribute("access")) gaps.insert(owner + " (access)");
        for (const auto& p : op.node().children("param")) {
            const std::string name = p.attribute("name").as_string();
            if (std::string(p.attribute("flag").as_string("In")) != "In") number(p, owner + "." + name);
            // an id the caller gives (Int64), whatever its name, and an argument named like a scope
            const bool id = data::equalsNoCase(p.attribute("type").as_string(), "Int64") &&
                            std::string_view(p.attribute("flag").as_string("In")) != "Out";
            if ((id || LikeScope(name) || LikeAccount(name)) && !p.attribute("scope")) gaps.insert(owner + "." + name + " (scope)");
        }
        for (const auto& r : op.node().children("result")) number(r, owner + " result");
    }
    return gaps;
}

// What a described dataset leaves undeclared: "service dataset.column" with what is wrong (every
// fractional field and condition column) and, for a parameter naming a storehouse, shop or partner,
// "service dataset parameter (scope)".
std::set<std::string> DatasetGaps(const std::string& service, const data::SchemaDataset& described) {
    std::set<std::string> gaps;
    for (const auto* columns : {&described.fields, &described.conditionColumns})
        for (const auto& f : *columns)
            if (Fractional(f.field))
                if (const std::string wrong = Classified(described, f.field.name); !wrong.empty())
                    gaps.insert(service + " " + described.name + "." + f.field.name + wrong);
    for (const auto& p : described.params)
        if ((LikeScope(p.name) || LikeAccount(p.name)) && p.scope.empty()) gaps.insert(service + " " + described.name + " " + p.name + " (scope)");
    return gaps;
}

// What a report procedure leaves undeclared of its outputs (read from the database):
// "procedure.column" with what is wrong; a declared column that is no output (account-of: no input
// either) is named too.
std::set<std::string> ProcedureGaps(fb::Attachment& att, fb::Transaction& tr, const kv::query::AllowedProcedure& procedure) {
    std::set<std::string> gaps;
    // a scaled number, a FLOAT, a DOUBLE PRECISION or a DECFLOAT
    fb::Statement st(att, tr,
                     "SELECT TRIM(P.RDB$PARAMETER_NAME), P.RDB$PARAMETER_TYPE, IIF(F.RDB$FIELD_TYPE IN (10, 27, 24, 25) OR "
                     "(F.RDB$FIELD_TYPE IN (7, 8, 16, 26) AND F.RDB$FIELD_SCALE < 0), 1, 0) FROM RDB$PROCEDURE_PARAMETERS P "
                     "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE WHERE P.RDB$PROCEDURE_NAME = :P AND P.RDB$PACKAGE_NAME IS NULL");
    st.set("P", procedure.name).open(tr);
    std::set<std::string> outputs, inputs;
    while (st.fetch()) {
        const std::string column = st.getString(0);
        (st.getInt64(1) == 1 ? outputs : inputs).insert(column);
        if (st.getInt64(1) != 1) {
            // an input naming an account is checked as one (PARAMETER=account)
            if (LikeAccount(column) &&
                std::none_of(procedure.accountParameters.begin(), procedure.accountParameters.end(), [&](const std::string& a) { return data::equalsNoCase(a, column); }))
                gaps.insert(procedure.name + " " + column + " (account)");
            continue;
        }
        if (st.getInt64(2) == 1)
            if (const std::string wrong = Classified(procedure.numbers, column); !wrong.empty()) gaps.insert(procedure.name + "." + column + wrong);
    }
    const auto& n = procedure.numbers;
    for (const auto* names : {&n.quantity, &n.saleMoney, &n.cost, &n.billMoney, &n.accountMoney, &n.payable, &n.harmless})
        for (const auto& c : *names)
            if (!outputs.count(c)) gaps.insert(procedure.name + "." + c + " (no such output)");
    if (!n.billType.empty() && !outputs.count(n.billType) && !inputs.count(n.billType))
        gaps.insert(procedure.name + "." + n.billType + " (no such output or input)");
    if (!n.accountOf.empty() && !outputs.count(n.accountOf) && !inputs.count(n.accountOf))
        gaps.insert(procedure.name + "." + n.accountOf + " (no such output or input)");
    return gaps;
}

// The gaps that `planted` has and `declared` has not.
std::set<std::string> Added(const std::set<std::string>& declared, const std::set<std::string>& planted) {
    std::set<std::string> out;
    for (const auto& g : planted)
        if (!declared.count(g)) out.insert(g);
    return out;
}

void Erase(std::vector<std::string>& names, const std::string& name) {
    std::erase_if(names, [&](const std::string& n) { return data::equalsNoCase(n, name); });
}

TEST(DeclaredGate, EveryOperationsAccessNumberAndIdArgumentOfTheContractIsDeclared) {
    pugi::xml_document contract;
    ASSERT_TRUE(contract.load_file(zembra::testing::TestPath("Contract")));
    const auto declared = ContractGaps(contract);
    std::string named;
    for (const auto& g : declared) named += "\n  " + g;
    EXPECT_TRUE(declared.empty()) << "undeclared:" << named;

    // planted: the last purchase price of the goods info, a quantity and a figure of an answer whose
    // names say nothing of cost, the pick list's storehouse, a bill, a goods and an account argument,
    // and who may close a month, undeclared
    contract.select_node("/library/struct[@name='GoodsInfo']/field[@name='RecentCostPrice']").node().remove_attribute("cost");
    contract.select_node("/library/service[@name='kvSystemService']/operation[@name='MonthBalance']").node().remove_attribute("access");
    contract.select_node("/library/service[@name='kvBillService']/operation[@name='GetBillData']/param[@name='ABillId']")
        .node()
        .remove_attribute("scope");
    contract.select_node("/library/service[@name='kvBillService']/operation[@name='GetMultiInfo']/param[@name='ABaseGoodsId']")
        .node()
        .remove_attribute("scope");
    contract.select_node("/library/service[@name='kvLookupService']/operation[@name='GetBaseGoodsByName']/param[@name='AStoreHouseId']")
        .node()
        .remove_attribute("scope");
    contract.select_node("/library/service[@name='kvFinanceService']/operation[@name='GetAccountFieldValue']/param[@name='AAccountCode']")
        .node()
        .remove_attribute("scope");
    contract.select_node("/library/struct[@name='goodsStockInfo']/field[@name='Qty']").node().remove_attribute("kind");
    contract.select_node("/library/service[@name='kvFinanceService']/operation[@name='GetAccountFieldValue']/result").node().remove_attribute("kind");
    const std::set<std::string> planted = {"GoodsInfo.RecentCostPrice", "kvLookupService.GetBaseGoodsByName.AStoreHouseId (scope)",
                                           "goodsStockInfo.Qty", "kvFinanceService.GetAccountFieldValue result",
                                           "kvSystemService.MonthBalance (access)", "kvBillService.GetBillData.ABillId (scope)",
                                           "kvBillService.GetMultiInfo.ABaseGoodsId (scope)",
                                           "kvFinanceService.GetAccountFieldValue.AAccountCode (scope)"};
    EXPECT_EQ(Added(declared, ContractGaps(contract)), planted);
}

TEST(DeclaredGate, EveryNumberAndShopParameterOfEveryDatasetAndReportProcedureIsDeclared) {
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    fb::Transaction tr(att, {.readOnly = true});
    std::set<std::string> gaps;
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
        }
    for (const auto& p : kv::query::QueryProcedures().Entries()) {
        const auto found = ProcedureGaps(att, tr, p);
        gaps.insert(found.begin(), found.end());
    }
    std::string named;
    for (const auto& g : gaps) named += "\n  " + g;
    EXPECT_TRUE(gaps.empty()) << "undeclared:" << named;
    EXPECT_GT(walked, 300u);

    const auto dataset = [&](const std::string& service, const std::string& name) -> const data::SchemaDataset& {
        for (const auto& schema : schemas)
            if (schema.service() == service)
                if (const auto* d = schema.findDataset(name)) return *d;
        throw std::runtime_error("no dataset " + service + " " + name);
    };
    // planted, each in a dataset whose numbers are found by kind: a cost, a bill's money whose name says
    // nothing of cost, an account's figure and a condition column (the quantity a bill line's list
    // takes conditions on) left out, a number declared twice; and a storehouse parameter without its
    // scope
    struct Plant {
        const char* service;
        const char* dataset;
        const char* column;
        std::vector<std::string> data::NumberKinds::*kind;  // the kind it is taken out of (null: none)
        std::vector<std::string> data::NumberKinds::*twice;  // the kind it is put in besides (null: none)
        const char* gap;
    };
    const Plant plants[] = {
        {"kvLookupService", "P_GETGOODS_FOR_SELECT", "AVGCOSTPRICE", &data::NumberKinds::cost, nullptr,
         "kvLookupService P_GETGOODS_FOR_SELECT.AVGCOSTPRICE (unclassified)"},
        {"kvBillService", "BillInfo", "TOTALMONEY", &data::NumberKinds::billMoney, nullptr, "kvBillService BillInfo.TOTALMONEY (unclassified)"},
        {"kvBillService", "BILLDETAILWITHPRICE", "QTY", &data::NumberKinds::quantity, nullptr,
         "kvBillService BILLDETAILWITHPRICE.QTY (unclassified)"},
        {"kvFinanceService", "ACCOUNT", "TOTALREMAIN", &data::NumberKinds::accountMoney, nullptr,
         "kvFinanceService ACCOUNT.TOTALREMAIN (unclassified)"},
        {"kvQueryService", "BillSearch$EXISTS", "Z_PRICE", &data::NumberKinds::billMoney, nullptr,
         "kvQueryService BillSearch$EXISTS.Z_PRICE (unclassified)"},
        {"kvBillService", "BILLDETAIL", "QTY", nullptr, &data::NumberKinds::saleMoney,
         "kvBillService BILLDETAIL.QTY (declared quantity, sale-money)"},
    };
    for (const Plant& plant : plants) {
        data::SchemaDataset planted = dataset(plant.service, plant.dataset);
        const auto before = DatasetGaps(plant.service, data::describeDataset(att, tr, planted));
        if (plant.kind) Erase(planted.*(plant.kind), plant.column);
        if (plant.twice) (planted.*(plant.twice)).push_back(plant.column);
        EXPECT_EQ(Added(before, DatasetGaps(plant.service, data::describeDataset(att, tr, planted))), std::set<std::string>{plant.gap});
    }
    {
        data::SchemaDataset planted = dataset("kvLookupService", "P_GETGOODS_FOR_SELECT");
        for (auto& p : planted.params)
            if (p.name == "ASTOREHOUSE_ID") p.scope.clear();
        EXPECT_EQ(Added(DatasetGaps("kvLookupService", data::describeDataset(att, tr, dataset("kvLookupService", "P_GETGOODS_FOR_SELECT"))),
                        DatasetGaps("kvLookupService", data::describeDataset(att, tr, planted))),
                  std::set<std::string>{"kvLookupService P_GETGOODS_FOR_SELECT ASTOREHOUSE_ID (scope)"});
    }

    // planted in a report: its cost outputs undeclared
    kv::query::AllowedProcedure report = *kv::query::QueryProcedures().Find("P_REPORT_BRISKSALE");
    const auto before = ProcedureGaps(att, tr, report);
    std::set<std::string> undeclared;
    for (const auto& c : report.numbers.cost) undeclared.insert("P_REPORT_BRISKSALE." + c + " (unclassified)");
    report.numbers.cost.clear();
    EXPECT_EQ(Added(before, ProcedureGaps(att, tr, report)), undeclared);
    EXPECT_TRUE(undeclared.count("P_REPORT_BRISKSALE.SUM_COST (unclassified)"));

    // planted: the account a report's voucher lines are read for, and a dataset's account parameter, undeclared
    kv::query::AllowedProcedure lines = *kv::query::QueryProcedures().Find("P_REPORT_CREDENCE_DT");
    const auto declared = ProcedureGaps(att, tr, lines);
    lines.accountParameters.clear();
    EXPECT_EQ(Added(declared, ProcedureGaps(att, tr, lines)), std::set<std::string>{"P_REPORT_CREDENCE_DT ACCOUNT_ID (account)"});
    data::SchemaDataset history = dataset("kvSystemService", "ACCOUNTHISTORY");
    for (auto& p : history.params)
        if (p.name == "AACCOUNTCODE") p.scope.clear();
    EXPECT_EQ(Added(DatasetGaps("kvSystemService", data::describeDataset(att, tr, dataset("kvSystemService", "ACCOUNTHISTORY"))),
                    DatasetGaps("kvSystemService", data::describeDataset(att, tr, history))),
              std::set<std::string>{"kvSystemService ACCOUNTHISTORY AACCOUNTCODE (scope)"});
}

} // namespace

namespace {

// A column that names the row's shop: its own (SHOP_ID, SHOPID, SRCSHOP_ID), a shop it goes to
// (DESTSHOP_ID), or the department whose shop it is of (an employee's DEPARTMENT_ID).
bool NamesShop(const std::string& column) {
    static const std::regex shop("^((SRC|DEST)?SHOP_?ID|DEPARTMENT_ID)$", std::regex::icase);
    return std::regex_match(column, shop);
}

std::set<std::string> ColumnsOf(fb::Attachment& att, fb::Transaction& tr, const std::string& table) {
    fb::Statement st(att, tr, "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T");
    st.set("T", data::upperAscii(table)).open(tr);
    std::set<std::string> columns;
    while (st.fetch()) columns.insert(st.getString(0));
    return columns;
}

// What a dataset that writes a table leaves undeclared of the shops its rows name: "service
// dataset TABLE.COLUMN" for a column naming a shop without a row shop (<row-shop>), and a row shop
// naming a column the table (or the table it goes through) lacks.
std::set<std::string> RowShopGaps(fb::Attachment& att, fb::Transaction& tr, const std::string& service, const data::SchemaDataset& ds) {
    std::set<std::string> gaps;
    if (ds.table.empty()) return gaps;
    const std::string owner = service + " " + ds.name + " " + data::upperAscii(ds.table) + ".";
    const auto columns = ColumnsOf(att, tr, ds.table);
    for (const auto& c : columns)
        if (NamesShop(c) && !ds.findRowShop(c)) gaps.insert(owner + c);
    for (const auto& r : ds.rowShops) {
        if (!columns.count(data::upperAscii(r.field))) gaps.insert(owner + r.field + " (no such column)");
        if (!r.throughTable.empty() && !ColumnsOf(att, tr, r.throughTable).count(data::upperAscii(r.throughField)))
            gaps.insert(owner + r.field + " (no " + r.throughTable + "." + r.throughField + ")");
    }
    return gaps;
}

} // namespace

TEST(DeclaredGate, EveryWrittenTableThatNamesAShopDeclaresTheShopOfItsRows) {
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    fb::Transaction tr(att, {.readOnly = true});
    // as the server loads them: a row shop declared in one file reaches every dataset of its table
    data::SchemaSet set(allServiceSchemas());
    std::set<std::string> gaps;
    std::size_t written = 0, bound = 0;
    for (const auto& schema : set.schemas())
        for (const auto& ds : schema.datasets()) {
            if (ds.table.empty()) continue;
            ++written;
            bound += ds.rowShops.size();
            const auto found = RowShopGaps(att, tr, schema.service(), ds);
            gaps.insert(found.begin(), found.end());
        }
    std::string named;
    for (const auto& g : gaps) named += "\n  " + g;
    EXPECT_TRUE(gaps.empty()) << "undeclared:" << named;
    EXPECT_GT(written, 150u);
    EXPECT_GT(bound, 40u);

    // planted: a storehouse's shop and an employee's department undeclared, and a row shop naming a
    // column its table lacks
    const auto planted = [&](const char* service, const char* dataset, const std::function<void(data::SchemaDataset&)>& plant) {
        data::SchemaDataset ds = set.of(service).dataset(dataset);
        const auto before = RowShopGaps(att, tr, service, ds);
        plant(ds);
        return Added(before, RowShopGaps(att, tr, service, ds));
    };
    const auto drop = [](const char* field) {
        return [field](data::SchemaDataset& ds) { std::erase_if(ds.rowShops, [&](const data::RowShop& r) { return r.field == field; }); };
    };
    EXPECT_EQ(planted("kvBaseInfoService", "STOREHOUSE", drop("SHOP_ID")), std::set<std::string>{"kvBaseInfoService STOREHOUSE STOREHOUSE.SHOP_ID"});
    EXPECT_EQ(planted("kvLookupService", "EMPLOYEES", drop("DEPARTMENT_ID")),
              std::set<std::string>{"kvLookupService EMPLOYEES EMPLOYEES.DEPARTMENT_ID"});
    EXPECT_EQ(planted("kvSystemService", "SYSCONFIG", [](data::SchemaDataset& ds) { ds.rowShops.front().field = "SHOP_ID"; }),
              (std::set<std::string>{"kvSystemService SYSCONFIG SYSCONFIG.SHOPID", "kvSystemService SYSCONFIG SYSCONFIG.SHOP_ID (no such column)"}));
}
