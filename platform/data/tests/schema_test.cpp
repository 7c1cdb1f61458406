/*
 * Checks how service schemas written in XML become lookups and SQL text, all in memory and without
 * a database. The early tests share one compiled-in schema through testSchema(); the later ones
 * hand small XML texts to Schema::load and gather the results in a SchemaSet. A dataset
 * description turns a WhereExpr into SQL with values bound to named parameters, and that text goes
 * back into the dataset's own SELECT. Several tests look for a fragment of the error message
 * besides its type, so a reworded message breaks them.
 */
#include <zembra/data/fill.hpp>
#include <zembra/data/schema.hpp>
#include <zembra/data/stream.hpp>
#include <zembra/data/where.hpp>

#include <gtest/gtest.h>

using namespace zembra::data;
using Op = WhereExpr::Op;

ZEMBRA_DECLARE_SCHEMAS(testSchemas);

namespace {

// Builds the set on the first call and keeps it for the rest of the program, because the tests
// hold references and pointers into it. The service is asked for in capitals although it calls
// itself kvTestService, so each caller also exercises a lookup that ignores case.
const Schema& testSchema() {
    static const SchemaSet set(testSchemas());
    return set.of("KVTESTSERVICE");
}

} // namespace

TEST(Schema, CompiledInFileLoadsWithItsDatasetsCommandsAndRelationships) {
    const Schema& s = testSchema();
    EXPECT_EQ(s.service(), "kvTestService");
    ASSERT_EQ(s.datasets().size(), 4u);

    const SchemaDataset& goods = s.dataset("goods");
    EXPECT_EQ(goods.table, "GOODS");
    // Without a condition the WHERE part is still written, as (1=1), so the statement stays
    // complete SQL.
    EXPECT_EQ(goods.selectSql(),
              "SELECT ID_, CD_, MD_, NAME_, PRICE, QTY, STOPED, FLAG, BIRTH, T, REMARK, PHOTO, "
              "CASE WHEN PHOTO IS NULL THEN 0 ELSE 1 END AS HASPHOTO FROM GOODS WHERE (1=1)");
    // Positions follow the select list above, counted from 0: ID_ is 0, PRICE is 4 and HASPHOTO is
    // 12. HASPHOTO is computed from PHOTO and has no stored column, so a delta must not carry it.
    auto fields = goods.datasetFields();
    EXPECT_TRUE(fields[0].key);
    EXPECT_EQ(fields[4].type, FieldType::Numeric);
    EXPECT_EQ(fields[4].scale, 4);
    EXPECT_FALSE(fields[12].inDelta);

    const SchemaDataset& prices = s.dataset("GOODSPRICES");
    EXPECT_EQ(prices.params.size(), 1u);
    // Condition columns are found by their source expression, alias included and in any case. They
    // can be filtered on but are kept apart from the returned fields, hence the two different
    // lookups.
    EXPECT_NE(prices.findConditionColumn("p.priceid"), nullptr);
    EXPECT_EQ(prices.findField("PRICEID"), nullptr);  // a condition column is not returned

    EXPECT_EQ(s.command("renamegoods").sql(), "UPDATE GOODS SET NAME_ = :NEWNAME WHERE ID_ = :GOODSID");
    EXPECT_EQ(s.command("P_DELETE_GOODS").sql(), "EXECUTE PROCEDURE P_BATCH_DELETEGOODS(:AIDS, :ASHOPID)");
    ASSERT_EQ(s.relationships().size(), 1u);
    EXPECT_EQ(s.relationships()[0].detailFields, std::vector<std::string>{"ID_"});

    // Names that the schema does not know never reach SQL.
    try {
        s.dataset("GOODS; DROP TABLE GOODS");
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "找不到数据集：GOODS; DROP TABLE GOODS");
    }
    EXPECT_THROW(s.command("DeleteEverything"), DataError);
    EXPECT_THROW(SchemaSet(testSchemas()).of("kvOtherService"), DataError);
}

// Each case gives an expression, the SQL it must become and the parameters bound to it. Column
// names are replaced by the schema's own spelling or source expression, while values become :ZW1,
// :ZW2 and so on, numbered from left to right.
TEST(Schema, WhereExpressionBecomesSqlWithBoundValuesOfTheColumnsType) {
    const Schema& s = testSchema();
    const SchemaDataset& goods = s.dataset("GOODS");
    const SchemaDataset& prices = s.dataset("GoodsPrices");
    struct Case {
        const SchemaDataset* ds;
        WhereExpr where;
        std::string sql;
        std::vector<std::pair<std::string, Value>> params;
    };
    // PRICE has scale 4, so the text 12.5 is bound as a Numeric of 125000 units, and the text 2 in
    // the ID_ list is bound as a number. An empty list becomes 1=0, which matches no row, whereas
    // an empty allOf becomes empty text, meaning no condition at all. Members of AND and OR are
    // bracketed one by one so that nesting keeps its meaning.
    const Case cases[] = {
        {&goods, WhereExpr::condition("id_", Op::Equal, Value(5)), "ID_ = :ZW1", {{"ZW1", Value(5)}}},
        {&goods, WhereExpr::condition("PRICE", Op::GreaterOrEqual, Value("12.5")), "PRICE >= :ZW1",
         {{"ZW1", Value(Numeric(125000, 4))}}},
        {&goods,
         WhereExpr::allOf({WhereExpr::condition("NAME_", Op::Like, Value("苹果%")),
                           WhereExpr::anyOf({WhereExpr::isNull("REMARK"),
                                             WhereExpr::condition("STOPED", Op::NotEqual, Value(1))})}),
         "(NAME_ LIKE :ZW1) AND ((REMARK IS NULL) OR (STOPED <> :ZW2))",
         {{"ZW1", Value("苹果%")}, {"ZW2", Value(1)}}},
        {&goods, WhereExpr::negate(WhereExpr::isIn("ID_", {Value(1), Value("2")})), "NOT (ID_ IN (:ZW1, :ZW2))",
         {{"ZW1", Value(1)}, {"ZW2", Value(2)}}},
        {&goods, WhereExpr::isIn("ID_", {}), "1=0", {}},
        {&goods, WhereExpr::condition("NAME_", Op::Contains, Value("o'k")), "NAME_ CONTAINING :ZW1",
         {{"ZW1", Value("o'k")}}},
        {&goods, WhereExpr::condition("BIRTH", Op::Less, Value("2024-01-02")), "BIRTH < :ZW1",
         {{"ZW1", Value(Date::fromYmd(2024, 1, 2))}}},
        {&goods, WhereExpr::isNull("HASPHOTO", false), "CASE WHEN PHOTO IS NULL THEN 0 ELSE 1 END IS NOT NULL", {}},
        // Columns by their source expression and condition columns of joined statements.
        {&prices,
         WhereExpr::allOf({WhereExpr::condition("G.ID_", Op::Greater, Value(0)),
                           WhereExpr::condition("PRICEID", Op::Equal, Value(7))}),
         "(G.ID_ > :ZW1) AND (P.PRICEID = :ZW2)", {{"ZW1", Value(0)}, {"ZW2", Value(7)}}},
        {&goods, WhereExpr::allOf({}), "", {}},
    };
    for (const auto& c : cases) {
        SqlWhere w = whereToSql(*c.ds, c.where);
        EXPECT_EQ(w.text, c.sql);
        EXPECT_EQ(w.parameters, c.params) << c.sql;
        // The expression survives its binary form.
        EXPECT_EQ(whereToSql(*c.ds, readWhere(writeWhere(c.where))).text, c.sql);
    }
    // The condition lands in brackets after the statement's own shop condition, so an OR at its
    // top level could not widen the result past that shop. :ASHOPID stays a placeholder, to be
    // bound by whoever runs the statement.
    EXPECT_EQ(prices.selectSql(whereToSql(prices, WhereExpr::condition("PRICEID", Op::Equal, Value(7))).text),
              "SELECT G.ID_, G.NAME_, P.PRICE FROM GOODS G INNER JOIN GOODSPRICE P ON P.GOODSID = G.ID_\n"
              "WHERE P.SHOPID = :ASHOPID AND (P.PRICEID = :ZW1) ORDER BY G.ID_");
}

TEST(Schema, WhereExpressionsNamingUnknownColumnsOrBadValuesAreRefused) {
    const Schema& s = testSchema();
    const SchemaDataset& goods = s.dataset("GOODS");
    struct Case { const SchemaDataset* ds; WhereExpr where; const char* message; };
    // P.PRICEID belongs to GoodsPrices, so it is unknown when asked of GOODS. A null value is
    // refused with Equal because a comparison with NULL holds for no row in SQL. One bad member is
    // enough to refuse a list whose first value is fine.
    const Case cases[] = {
        {&goods, WhereExpr::condition("ID_ = 1 OR 1", Op::Equal, Value(1)), "找不到字段：ID_ = 1 OR 1"},
        {&goods, WhereExpr::condition("PASSWD", Op::Equal, Value("x")), "找不到字段：PASSWD"},
        {&goods, WhereExpr::condition("P.PRICEID", Op::Equal, Value(1)), "找不到字段：P.PRICEID"},
        {&goods, WhereExpr::condition("ID_", Op::Equal, Value("abc")), "不能接受值"},
        {&goods, WhereExpr::condition("ID_", Op::Equal, Value()), "请用 IS NULL"},
        {&goods, WhereExpr::isIn("ID_", {Value(1), Value("1 OR 1=1")}), "不能接受值"},
        {&s.dataset("GoodsUnits"), WhereExpr::condition("NAME_", Op::Equal, Value("x")), "不接受查询条件"},
    };
    for (const auto& c : cases) {
        try {
            whereToSql(*c.ds, c.where);
            ADD_FAILURE() << c.message;
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Feeds the reader of binary expressions a tree of 41 nested nodes, 40 negations around one
// condition, and then damaged copies of a valid one.
TEST(Schema, WhereStreamRefusesGarbageAndDeepNesting) {
    WhereExpr deep = WhereExpr::condition("ID_", Op::Equal, Value(1));
    for (int i = 0; i < 40; ++i) deep = WhereExpr::negate(std::move(deep));
    EXPECT_THROW(readWhere(writeWhere(deep)), FormatError);
    // The list mixes an integer, a decimal and a non-ASCII text, so the cuts made below fall
    // inside several kinds of value. The shortest cut is the empty input.
    const Bytes good = writeWhere(WhereExpr::isIn("ID_", {Value(1), Value(Numeric(5, 2)), Value("甲")}));
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(readWhere(std::span(good.data(), n)), FormatError) << n;
    Bytes bad = good;
    bad[4] = 9;  // node kind
    EXPECT_THROW(readWhere(bad), FormatError);
    bad = good;
    // One byte after a complete expression is refused, so the reader must use up its whole input.
    bad.push_back(1);
    EXPECT_THROW(readWhere(bad), FormatError);
}

TEST(Schema, TableAliasesOfAStatementGiveTheSourcesOfItsColumns) {
    using Aliases = std::vector<std::pair<std::string, std::string>>;
    struct Case { const char* sql; Aliases aliases; };
    // Names come back in capitals and in the order they occur in the text, so BILLDETAIL of the
    // inner SELECT precedes BILL of the outer one. A table without an alias is paired with its own
    // name, and a procedure used as a source counts like a table. EMPLOYEES, read as OP and BM,
    // drops out and leaves SHOP alone.
    const Case cases[] = {
        {"SELECT * FROM BILL", {{"BILL", "BILL"}}},
        {"select a.id_ from bill a inner join billtype b on b.id_ = a.billtype_id left join employees as e on 1=1 where {WHERE}",
         {{"BILL", "A"}, {"BILLTYPE", "B"}, {"EMPLOYEES", "E"}}},
        {"SELECT X.ID_ FROM GOODS X, GOODSPRICE Y WHERE X.ID_ = Y.GOODSID", {{"GOODS", "X"}, {"GOODSPRICE", "Y"}}},
        // a table read twice has no one alias; nor do words in literals and comments count
        {"SELECT 'FROM X Y' FROM EMPLOYEES OP JOIN EMPLOYEES BM ON 1=1 JOIN SHOP S ON 1=1 -- FROM Z W", {{"SHOP", "S"}}},
        {"SELECT Q.T FROM P_SEQ(A.ID_, 'x') Q WHERE {WHERE}", {{"P_SEQ", "Q"}}},
        {"SELECT (SELECT SUM(D.QTY) FROM BILLDETAIL D) FROM BILL A ORDER BY 1", {{"BILLDETAIL", "D"}, {"BILL", "A"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tableAliases(c.sql), c.aliases) << c.sql;

    using Exprs = std::vector<std::string>;
    struct Select { const char* sql; Exprs expressions; };
    // Expressions keep their spelling and lose their alias, with or without AS: 0 CHECKED yields
    // 0. Commas inside a literal or brackets do not split the list, and the FROM of an inner
    // SELECT does not end it. END closes a CASE and is not mistaken for an alias. A star column
    // yields an empty list, even beside B.X, because the text does not tell how many columns it
    // stands for.
    const Select selects[] = {
        {"SELECT A.ID_, G.CODE_ AS GOODSCODE, 0 CHECKED, CASE A.X WHEN 0 THEN 'a, b' ELSE '' END AS T,\n"
         " (SELECT SUM(D.QTY) FROM BILLDETAIL D WHERE D.BILL_ID = A.ID_) AS Q, CAST('' AS VARCHAR(10)) AS \"PaymentText\"\n"
         " FROM BILL A LEFT JOIN GOODS G ON G.ID_ = A.GOODS_ID WHERE {WHERE}",
         {"A.ID_", "G.CODE_", "0", "CASE A.X WHEN 0 THEN 'a, b' ELSE '' END",
          "(SELECT SUM(D.QTY) FROM BILLDETAIL D WHERE D.BILL_ID = A.ID_)", "CAST('' AS VARCHAR(10))"}},
        {"select distinct name_ from goods", {"name_"}},
        {"SELECT CASE WHEN X = 1 THEN 1 END FROM T", {"CASE WHEN X = 1 THEN 1 END"}},
        {"SELECT * FROM STOCK WHERE {WHERE}", {}},
        {"SELECT A.*, B.X FROM A JOIN B ON 1=1", {}},
    };
    for (const auto& c : selects) EXPECT_EQ(selectExpressions(c.sql), c.expressions) << c.sql;
}

// Loads each body inside one schema element, checking what is refused and nearby forms that are
// accepted. Names go into SQL as plain text, so they have to be held to plain identifiers at load
// time.
TEST(Schema, ValidatorRefusesFilesThatWouldLetUnknownTextIntoSql) {
    const std::string head = R"(<schema service="kvX">)";
    // An empty message means the body must load; otherwise it is a fragment of the expected error.
    struct Case { std::string body; const char* message; };
    // Names are compared without regard to case, so X and x count as duplicates. Scale 19 is the
    // first value above the range 0 to 18. Attributes that depend on each other are refused alone:
    // size without type, bill-money without bill-type, account-money without account-of. A
    // semicolon separates names, which is why a lone one leaves sale-money without a field.
    // Reasons and rules made of blanks count as absent.
    const Case cases[] = {
        {"<dataset", "XML 无法解析"},
        {R"(<dataset name="A" table="A"><field name="ID_" type="bigint" key="true"/></dataset>)", ""},
        {R"(<dataset name="A" table="A; DROP TABLE B"><field name="ID_" type="bigint" key="true"/></dataset>)",
         "不是合法的名称"},
        {R"(<dataset name="A" table="A"><field name="ID_" type="bigint"/></dataset>)", ""},  // keyless: inserts only
        {R"(<dataset name="A"><field name="ID_" type="bigint"/></dataset>)", "既没有 <sql> 也没有 table"},
        {R"(<dataset name="A" table="A"><field name="ID_" type="money" key="true"/></dataset>)", "未知的字段类型"},
        {R"(<dataset name="A" table="A"><field name="X" type="string" scale="2" key="true"/></dataset>)",
         "只有 numeric 字段有小数位数"},
        {R"(<dataset name="A" table="A"><field name="X" type="numeric" scale="19" key="true"/></dataset>)",
         "小数位数应在 0 到 18 之间"},
        {R"(<dataset name="A" table="A"><field name="X Y" type="integer" key="true"/></dataset>)", "不是合法的名称"},
        {R"(<dataset name="A" table="A"><field name="X" type="integer" key="true"/><field name="x" type="integer"/></dataset>)",
         "字段重复"},
        {R"(<dataset name="A"><sql>SELECT 1 FROM A WHERE {WHERE} AND {WHERE}</sql><field name="X" type="integer"/></dataset>)",
         "{WHERE} 只能出现一次"},
        {R"(<dataset name="A"><sql>SELECT 1 FROM A</sql></dataset>)", ""},  // fields from the database
        {R"(<dataset name="A" table="A" key="ID_"/>)", ""},
        {R"(<dataset name="A" table="A" key="ID_;X Y"/>)", "不是合法的名称"},
        {R"(<dataset name="A" table="A"><field name="X" size="10"/></dataset>)", "只能与 type 一起给出"},
        {R"(<dataset name="A" table="A"><field name="X" hidden="true" type="integer"/></dataset>)", "不能有别的属性"},
        {R"(<dataset name="A"><sql>SELECT 1 FROM A WHERE {WHERE}</sql><condition-column name="X"/></dataset>)",
         "缺少 type"},
        {R"(<dataset name="A"><sql>SELECT 1 FROM A</sql><field name="X" type="integer"/></dataset><dataset name="a"><sql>SELECT 1 FROM A</sql><field name="X" type="integer"/></dataset>)",
         "数据集重复"},
        {R"(<dataset name="A" table="A" quantity="QTY;HELPQTY" sale-money="PRICE" cost="COST" harmless="RATE: a rate, no money; X: a count"/>)", ""},
        {R"(<dataset name="A" table="A" quantity="QTY OR 1=1"/>)", "不是合法的名称"},
        {R"(<dataset name="A" table="A" sale-money=";"/>)", "sale-money 应为字段名"},
        {R"(<dataset name="A" table="A" bill-money="PRICE"/>)", "bill-money 和 bill-type 必须一起给出"},
        {R"(<dataset name="A" table="A" account-money="TOTALSUM"/>)", "account-money 和 account-of 必须一起给出"},
        {R"(<dataset name="A" table="A" account-money="TOTALSUM" account-of="ID_;CODE_"/>)", "account-of 应为一个字段名"},
        {R"(<dataset name="A" table="A" harmless="RATE"/>)", "应为 字段: 理由"},
        {R"(<dataset name="A" table="A" harmless="RATE:  "/>)", "应为 字段: 理由"},
        {R"(<dataset name="A" table="A" cost-harmless="X: y"/>)", "cost-harmless 已改为 harmless"},
        {R"(<command name="C"/>)", "既没有 <sql> 也没有 procedure"},
        {R"x(<command name="C" procedure="P(1)"/>)x", "不是合法的名称"},
        {R"(<command name="C"><sql>UPDATE A SET X = :X</sql><param name="X" type="integer"/><param name="x" type="integer"/></command>)",
         "参数重复"},
        {R"(<relationship name="R" master="A" master-fields="ID_" detail="B" detail-fields="AID"/>)", "找不到数据集：A"},
        {R"(<view name="V"/>)", "未知的元素 <view>"},
        {R"(<dataset name="A"><sql>SELECT X FROM A WHERE C = :C</sql><param name="C" type="bigint" scope="account"/></dataset>)", ""},
        {R"(<dataset name="A"><sql>SELECT X FROM A WHERE C = :C</sql><param name="C" type="string" scope="accounts"/></dataset>)",
         "scope 应为"},
        {R"(<domain table="A" field="X" values="0;1"/>)", ""},
        {R"(<domain table="A" field="X; DROP TABLE A" values="0;1"/>)", "不是合法的名称"},
        {R"(<domain table="A" field="X"/>)", "缺少 values"},
        {R"(<domain table="A" field="X" values="0"/><domain table="a" field="x" values="1"/>)", "值域重复"},
        {R"(<rule-key table="A" field="CODE_" reason="rules know a row by it"/>)", ""},
        {R"(<rule-key table="A" field="CODE_"/>)", "缺少 reason"},
        {R"(<rule-key table="A" field="CODE_ OR 1=1" reason="x"/>)", "不是合法的名称"},
        {R"(<rule-key table="A" field="X" reason="a"/><rule-key table="a" field="x" reason="b"/>)", "规则键重复"},
        {R"(<column-rule table="A" field="X" rule="checked by the save"/>)", ""},
        {R"(<column-rule table="A" field="X" rule=" "/>)", "缺少 rule"},
        {R"(<column-rule table="A" field="X" rule="a"/><column-rule table="A" field="X" rule="b"/>)", "字段规则重复"},
        {R"(<row-shop table="A" field="SHOP_ID"/>)", ""},
        {R"(<row-shop table="A" field="DEPARTMENT_ID" through="DEPARTMENT.SHOP_ID"/>)", ""},
        {R"(<row-shop table="A" field="SHOP_ID" rule="kept by the settlement rows"/>)", ""},
        {R"(<row-shop table="A" field="DEPARTMENT_ID" through="DEPARTMENT"/>)", "through 应为 表.字段"},
        {R"(<row-shop table="A" field="DEPARTMENT_ID" through="DEPARTMENT.SHOP_ID; --"/>)", "不是合法的名称"},
        {R"(<row-shop table="A" field="SHOP_ID" rule=" "/>)", "rule 不能为空"},
        {R"(<row-shop table="A" field="X" through="B.S" rule="r"/>)", "rule 与 through 不能同时声明"},
        {R"(<row-shop table="A" field="X"/><row-shop table="a" field="x"/>)", "行门店重复"},
    };
    for (const auto& c : cases) {
        const std::string xml = head + c.body + "</schema>";
        if (!*c.message) {
            EXPECT_NO_THROW(Schema::load(xml, "kvX.xml"));
            continue;
        }
        try {
            Schema::load(xml, "kvX.xml");
            ADD_FAILURE() << c.body;
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The file name given to load must be part of the message, so that whoever edits the
            // schemas can tell which file is meant.
            EXPECT_NE(std::string(e.what()).find("kvX.xml"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(Schema::load("<other/>", "x.xml"), DataError);
    EXPECT_THROW(Schema::load("<schema/>", "x.xml"), DataError);
}

// A column's values are declared once in a set of schemas and reach every dataset of every schema
// that writes its table, whichever file came first; a second declaration of the same column is
// refused.
TEST(Schema, ADomainReachesEveryDatasetThatWritesItsTable) {
    const auto schema = [](const std::string& service, const std::string& body) {
        return Schema::load("<schema service=\"" + service + "\">" + body + "</schema>", service + ".xml");
    };
    // The order of adding matters: kvA is already in the set when kvOwner brings the domain, and
    // kvB arrives after it. The domain therefore has to reach back to earlier datasets and forward
    // to later ones.
    SchemaSet set;
    set.add(schema("kvA", R"(<dataset name="LINES" table="BILLDETAIL" key="ID_"/><dataset name="Read"><sql>SELECT 1 FROM BILLDETAIL</sql></dataset>)"));
    set.add(schema("kvOwner", R"(<domain table="BILLDETAIL" field="INOUT" values="-1;1"/><dataset name="D" table="BILLDETAIL" key="ID_"/>)"));
    // The table is written in small letters here, so the match with BILLDETAIL has to ignore case.
    // Bills writes another table and must be left alone.
    set.add(schema("kvB", R"(<dataset name="Lines" table="billdetail" key="ID_"/><dataset name="Bills" table="BILL" key="ID_"/>)"));
    for (const auto& [service, dataset] : {std::pair{"kvA", "LINES"}, {"kvOwner", "D"}, {"kvB", "Lines"}}) {
        SCOPED_TRACE(dataset);
        const FieldDomain* d = set.of(service).dataset(dataset).findDomain("inout");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->valueList(), "-1、1");
        // Values are compared by worth, not by type: the text 1 and the double 1.0 both match the
        // declared 1, and NULL is admitted although it is not listed. The text -1x is not cut to
        // -1, nor is 0.5 rounded to 1.
        EXPECT_TRUE(d->admits(Value(-1)) && d->admits(Value("1")) && d->admits(Value(1.0)) && d->admits(Value()));
        EXPECT_FALSE(d->admits(Value(2)) || d->admits(Value("-1x")) || d->admits(Value(0.5)));
    }
    EXPECT_EQ(set.of("kvA").dataset("Read").findDomain("INOUT"), nullptr);  // it writes nothing
    EXPECT_EQ(set.of("kvB").dataset("Bills").findDomain("INOUT"), nullptr);
    try {
        // kvC is a valid schema on its own; the clash appears when the set takes it in. A
        // different value list does not help, because the same table and field make it a repeat.
        set.add(schema("kvC", R"(<domain table="BILLDETAIL" field="INOUT" values="0"/>)"));
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("重复声明"), std::string::npos) << e.what();
    }
}

// A rule key reaches every dataset of the set that writes its table as a domain does, and is declared
// once in the set, as a column rule is.
TEST(Schema, ARuleKeyReachesEveryDatasetThatWritesItsTable) {
    const auto schema = [](const std::string& service, const std::string& body) {
        return Schema::load("<schema service=\"" + service + "\">" + body + "</schema>", service + ".xml");
    };
    // As with domains, one schema is added before the rule key's owner and one after it, so both
    // directions are covered.
    SchemaSet set;
    set.add(schema("kvA", R"(<dataset name="TYPES" table="BILLTYPE" key="ID_"/><dataset name="Read"><sql>SELECT 1 FROM BILLTYPE</sql></dataset>)"));
    // The two literals are joined by the compiler into one schema body. The column rule is there
    // for the repeat check at the end.
    set.add(schema("kvOwner", R"(<rule-key table="BILLTYPE" field="CODE_" reason="rules know a type by it"/>)"
                              R"(<column-rule table="BILL" field="TOTALMONEY" rule="bounded"/>)"));
    set.add(schema("kvB", R"(<dataset name="Types" table="billtype" key="ID_"/><dataset name="Bills" table="BILL" key="ID_"/>)"));
    for (const auto& [service, dataset] : {std::pair{"kvA", "TYPES"}, {"kvB", "Types"}}) {
        SCOPED_TRACE(dataset);
        const RuleKey* k = set.of(service).dataset(dataset).findRuleKey("code_");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->reason, "rules know a type by it");
    }
    EXPECT_EQ(set.of("kvA").dataset("Read").findRuleKey("CODE_"), nullptr);  // it writes nothing
    EXPECT_EQ(set.of("kvB").dataset("Bills").findRuleKey("CODE_"), nullptr);
    // Each repeat sits in a schema that declares nothing else, so the set must compare it with
    // what kvOwner declared. A new reason or rule text does not make it a new declaration.
    for (const char* twice : {R"(<rule-key table="BILLTYPE" field="CODE_" reason="again"/>)",
                              R"(<column-rule table="BILL" field="TOTALMONEY" rule="again"/>)"}) {
        try {
            set.add(schema("kvC", twice));
            ADD_FAILURE() << twice;
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find("重复声明"), std::string::npos) << e.what();
        }
    }
}

// The shop of a table's rows reaches every dataset of the set that writes the table, as a rule key
// does, and is declared once in the set.
TEST(Schema, ARowShopReachesEveryDatasetThatWritesItsTable) {
    const auto schema = [](const std::string& service, const std::string& body) {
        return Schema::load("<schema service=\"" + service + "\">" + body + "</schema>", service + ".xml");
    };
    SchemaSet set;
    set.add(schema("kvA", R"(<dataset name="USERS" table="EMPLOYEES" key="ID_"/><dataset name="Read"><sql>SELECT 1 FROM EMPLOYEES</sql></dataset>)"));
    // EMPLOYEES rows find their shop through another table, while BILLASSIGN rows carry a rule in
    // words instead. The lookups below show how the two forms differ.
    set.add(schema("kvOwner", R"(<row-shop table="EMPLOYEES" field="DEPARTMENT_ID" through="DEPARTMENT.SHOP_ID"/>)"
                              R"(<row-shop table="BILLASSIGN" field="SHOP_ID" rule="its bills' shops"/>)"));
    set.add(schema("kvB", R"(<dataset name="Users" table="employees" key="ID_"/><dataset name="Rows" table="BILLASSIGN" key="ID_"/>)"));
    for (const auto& [service, dataset] : {std::pair{"kvA", "USERS"}, {"kvB", "Users"}}) {
        SCOPED_TRACE(dataset);
        const RowShop* r = set.of(service).dataset(dataset).findRowShop("department_id");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->throughTable + "." + r->throughField, "DEPARTMENT.SHOP_ID");
        EXPECT_TRUE(r->bound());
    }
    ASSERT_NE(set.of("kvB").dataset("Rows").findRowShop("SHOP_ID"), nullptr);
    // A row shop that has just a rule in words is not bound, unlike one that names a through
    // column.
    EXPECT_FALSE(set.of("kvB").dataset("Rows").findRowShop("SHOP_ID")->bound());
    EXPECT_EQ(set.of("kvA").dataset("Read").findRowShop("DEPARTMENT_ID"), nullptr);  // it writes nothing
    try {
        // This repeat leaves out through, yet the same table and field are enough for a refusal.
        set.add(schema("kvC", R"(<row-shop table="EMPLOYEES" field="DEPARTMENT_ID"/>)"));
        ADD_FAILURE();
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("重复声明"), std::string::npos) << e.what();
    }
}
