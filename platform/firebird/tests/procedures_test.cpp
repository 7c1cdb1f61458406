/*
 * Calls stored procedures through executeProcedure and selectProcedure and checks how exceptions
 * raised inside them reach the caller as Error. SetUp commits three goods for the procedures to
 * read; the tests then pass arguments by position. An executable procedure has its outputs ready
 * in the returned statement, while a selectable one is fetched row by row. Chinese text in
 * arguments, results and messages has to survive the trip.
 */
#include "test_database.hpp"

namespace zembra::fb {
namespace {

class Procedures : public test::DatabaseTest {
protected:
    void SetUp() override {
        ddl("create table goods (id integer not null primary key, name varchar(40), price numeric(18,4))");
        ddl("create exception e_stock '库存不足'");
        ddl("create exception e_fmt '商品 @1 的数量 @2 不对'");
        // A SELECT INTO that finds no row leaves p as it was, here NULL, so an unknown name raises
        // e_stock with a message built from that name.
        ddl("create procedure p_goods_price (a_name varchar(40), a_qty integer)"
            " returns (o_label varchar(80), o_total numeric(18,4)) as"
            " declare p numeric(18,4);"
            " begin"
            "   select price from goods where name = :a_name into :p;"
            "   if (p is null) then exception e_stock '没有商品：' || a_name;"
            "   o_label = a_name || '×' || a_qty;"
            "   o_total = p * a_qty;"
            " end");
        ddl("create procedure p_goods_list (a_prefix varchar(40)) returns (o_id integer, o_name varchar(40)) as"
            " begin"
            "   for select id, name from goods where name starting with :a_prefix order by id into :o_id, :o_name do"
            "     suspend;"
            " end");
        // Kinds 1 to 3 raise an exception with its stored text, with a text built at run time, and
        // with @1 and @2 filled in. Kind 4 repeats the primary key 1 that SetUp inserts, to get an
        // error the engine raises itself.
        ddl("create procedure p_fail (a_kind integer) as"
            " begin"
            "   if (a_kind = 1) then exception e_stock;"
            "   if (a_kind = 2) then exception e_stock '商品编号 ' || :a_kind || ' 库存不足';"
            "   if (a_kind = 3) then exception e_fmt using ('苹果', 5);"
            "   if (a_kind = 4) then insert into goods (id) values (1);"
            " end");
        Transaction tr(att);
        Statement ins(att, tr, "insert into goods (id, name, price) values (:id, :name, :price)");
        ins.set("id", 1).set("name", "苹果").set("price", Numeric::parse("3.5")).execute(tr);
        ins.set("id", 2).set("name", "苹果汁").set("price", Numeric::parse("8.25")).execute(tr);
        ins.set("id", 3).set("name", "香蕉").set("price", Numeric::parse("2")).execute(tr);
        tr.commit();
    }
};

TEST_F(Procedures, ExecutableAndSelectableCarryChineseText) {
    Transaction tr(att);
    Statement out = executeProcedure(att, tr, "P_GOODS_PRICE", {"苹果汁", 3});
    EXPECT_EQ(out.get<std::string>("O_LABEL"), "苹果汁×3");
    // 8.25 * 3 is 24.75, shown with the four decimals of o_total.
    EXPECT_EQ(out.get<Numeric>("o_total").toString(), "24.7500");

    Statement rows = selectProcedure(att, tr, "p_goods_list", {"苹果"});
    std::vector<std::string> names;
    while (rows.fetch()) names.push_back(rows.get<std::string>("O_NAME"));
    EXPECT_EQ(names, (std::vector<std::string>{"苹果", "苹果汁"}));

    // The procedure name must be a lone identifier; further text makes the call throw.
    EXPECT_THROW(executeProcedure(att, tr, "p_goods_price; drop table goods", {}), Error);
    EXPECT_THROW(selectProcedure(att, tr, "\"p\"\"x\"", {}), Error);
}

TEST_F(Procedures, AnExceptionGivesItsOwnMessage) {
    struct Case {
        int kind;
        const char* userMessage;
    };
    const Case cases[] = {
        {1, "库存不足"},                 // the exception's own text
        {2, "商品编号 2 库存不足"},      // the text the procedure gave
        {3, "商品 苹果 的数量 5 不对"},  // with parameters
    };
    // A failed call undoes its own work and not the transaction, so one transaction serves the
    // whole test.
    Transaction tr(att);
    for (const Case& c : cases) {
        try {
            executeProcedure(att, tr, "P_FAIL", {c.kind});
            ADD_FAILURE() << "no exception for kind " << c.kind;
        } catch (const Error& e) {
            EXPECT_TRUE(e.isUserException());
            EXPECT_EQ(e.userMessage(), c.userMessage);
            EXPECT_EQ(e.sqlCode(), -836);
            EXPECT_EQ(e.gdsCode(), isc_except);
            EXPECT_NE(std::string(e.what()).find(c.userMessage), std::string::npos) << e.what();
        }
    }
    try {
        executeProcedure(att, tr, "P_FAIL", {4});
        ADD_FAILURE() << "a duplicate key was accepted";
    } catch (const Error& e) {
        // A key violation is the engine's own error, so there is no user message, and the SQL code
        // is -803 instead of the -836 of a raised exception.
        EXPECT_FALSE(e.isUserException());
        EXPECT_EQ(e.userMessage(), "");
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_TRUE(e.hasGds(isc_unique_key_violation));
    }
    try {
        executeProcedure(att, tr, "P_GOODS_PRICE", {"梨", 1});
        ADD_FAILURE() << "no exception for missing goods";
    } catch (const Error& e) {
        EXPECT_EQ(e.userMessage(), "没有商品：梨");
    }
}

} // namespace
} // namespace zembra::fb
