// Text conditions of the query screens against a small schema: what parses becomes SQL of the
// declared sources with every literal bound; everything else is refused by name.
#include "kv/query/QueryWhere.hpp"

#include "zembra/data/schema.hpp"

#include <gtest/gtest.h>

namespace {

namespace data = zembra::data;

const char* kSchema = R"(<schema service="T">
  <dataset name="R">
    <sql>SELECT A.ID_ FROM BILL A WHERE {WHERE}</sql>
    <field name="ID_" type="bigint" source="A.ID_"/>
    <condition-column name="A_PARTNER_ID" source="A.PARTNER_ID" type="bigint"/>
    <condition-column name="A_REMARK" source="A.REMARK" type="string" size="100"/>
  </dataset>
  <dataset name="R$EXISTS">
    <sql>SELECT a.ID_ FROM BILL a WHERE EXISTS (select 1 from billdetail z where z.bill_id = a.id_ and {WHERE})</sql>
    <field name="ID_" type="bigint" source="a.ID_"/>
    <condition-column name="Z_GOODS_ID" type="bigint" source="z.goods_id"/>
  </dataset>
</schema>)";

TEST(QueryWhere, TextConditionsBecomeBoundComparisonsOfDeclaredColumns) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    struct Case {
        const char* text;
        const char* sql;
        std::size_t bound;
    };
    const Case cases[] = {
        {" And A.PARTNER_ID > 0 ", "(A.PARTNER_ID > :T1_1)", 1},
        {"and a.partner_id in (1, 2,3)", "(A.PARTNER_ID IN (:T1_1, :T1_2, :T1_3))", 3},
        {"and (A.REMARK containing 'it''s' or not A.PARTNER_ID is null)",
         "((A.REMARK CONTAINING :T1_1) OR (NOT (A.PARTNER_ID IS NULL)))", 1},
        {"and A.PARTNER_ID between 1 and 5", "((A.PARTNER_ID >= :T1_1) AND (A.PARTNER_ID <= :T1_2))", 2},
        {"and exists (select 1 from billdetail z where z.bill_id = a.id_ and z.goods_id = 7)",
         "EXISTS (select 1 from billdetail z where z.bill_id = a.id_ and (z.goods_id = :T1_1))", 1},
    };
    for (const auto& c : cases) {
        const data::SqlWhere w = kv::query::TextCondition(schema, ds, c.text, "T");
        EXPECT_EQ(w.text, c.sql) << c.text;
        EXPECT_EQ(w.parameters.size(), c.bound) << c.text;
    }
    EXPECT_EQ(kv::query::TextCondition(schema, ds, "and A.REMARK = 'it''s'", "T").parameters.at(0).second.asString(), "it's");
}

TEST(QueryWhere, AnythingButThoseFormsIsRefusedAsAnUnknownField) {
    const data::Schema schema = data::Schema::load(kSchema, "test");
    const auto& ds = schema.dataset("R");
    const char* refused[] = {
        "and A.PASSWD = 1",                                                // undeclared column
        "and A.PARTNER_ID in (select ID_ from PARTNER)",                   // sub-select
        "and A.PARTNER_ID = 1; drop table BILL",                           // a second statement
        "and A.PARTNER_ID = 1 -- x",                                       // a comment
        "and A.PARTNER_ID = A.ID_",                                        // a column for a value
        "and A.PARTNER_ID = :P",                                           // a parameter
        "and \"A\".PARTNER_ID = 1",                                        // a quoted name
        "and exists (select 1 from billdetail z where 1 = 1)",             // not the declared sub-select
        "and exists (select 1 from billdetail z where z.bill_id = a.id_ and A.PARTNER_ID = 1)",
        "and A.REMARK = 'open",                                            // unterminated text
        "or A.PARTNER_ID = 1",                                             // widening the screen's own conditions
    };
    for (const char* text : refused) {
        try {
            kv::query::TextCondition(schema, ds, text, "T");
            ADD_FAILURE() << "taken: " << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("找不到字段：", 0), 0u) << text << " -> " << e.what();
        }
    }
}

} // namespace
