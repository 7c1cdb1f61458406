// The data layer against a real embedded Firebird database in a temporary folder.
#include <zembra/data/business_processor.hpp>
#include <zembra/data/connection_pool.hpp>
#include <zembra/data/fill.hpp>

#include <zembra/db/temp_database.hpp>
#include <zembra/fb/statement.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace zembra;
using namespace zembra::data;
using Op = WhereExpr::Op;

ZEMBRA_DECLARE_SCHEMAS(testSchemas);

namespace {

class DataDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new db::TempDatabase(db::TempDatabase::Options{.steps = false});
        fb::Attachment att = db_->attach();
        att.executeImmediate(
            "CREATE TABLE GOODS (ID_ BIGINT NOT NULL PRIMARY KEY, CD_ TIMESTAMP, MD_ TIMESTAMP, NAME_ VARCHAR(100),"
            " PRICE NUMERIC(18,4), QTY DOUBLE PRECISION, STOPED SMALLINT DEFAULT 0, FLAG BOOLEAN, BIRTH DATE, T TIME,"
            " REMARK BLOB SUB_TYPE TEXT, PHOTO BLOB SUB_TYPE BINARY, CONSTRAINT UQ_GOODS_NAME UNIQUE (NAME_))");
        att.executeImmediate("CREATE TABLE GOODSPRICE (GOODSID BIGINT, PRICEID BIGINT, SHOPID BIGINT, PRICE NUMERIC(18,4))");
        att.executeImmediate("CREATE TABLE STAFF (ID_ BIGINT NOT NULL PRIMARY KEY, NAME_ VARCHAR(20), PASSWD VARCHAR(200))");
        att.executeImmediate(
            "CREATE PROCEDURE P_BATCH_DELETEGOODS (AIDS VARCHAR(8000), ASHOPID BIGINT) RETURNS (DELETED INTEGER) AS "
            "BEGIN DELETE FROM GOODS WHERE POSITION(';' || ID_ || ';' IN ';' || :AIDS || ';') > 0; "
            "DELETED = ROW_COUNT; END");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        att_ = db_->attach();
        att_.executeImmediate("DELETE FROM GOODSPRICE");
        att_.executeImmediate("DELETE FROM GOODS");
    }

    static const Schema& schema() {
        static const SchemaSet set(testSchemas());
        return set.of("kvTestService");
    }
    // Runs a statement with positional values in a transaction of its own.
    void exec(const std::string& sql, std::initializer_list<Value> values = {}) {
        fb::Transaction tr(att_);
        fb::Statement st(att_, tr, sql);
        int i = 0;
        for (const auto& v : values) st.set(i++, v);
        st.execute(tr);
        tr.commit();
    }
    Dataset read(const std::string& name, const ParamValues& params = {}, const WhereExpr& where = {}) {
        fb::Transaction tr(att_, fb::TransactionOptions::readOnlySnapshot());
        return openDataset(att_, tr, schema().dataset(name), params, where);
    }

    static db::TempDatabase* db_;
    fb::Attachment att_;
};

db::TempDatabase* DataDb::db_ = nullptr;

} // namespace

TEST_F(DataDb, SchemaDatasetOpensWithParametersConditionsAndEveryKindOfColumn) {
    exec("INSERT INTO GOODS (ID_, NAME_, PRICE, QTY, STOPED, FLAG, BIRTH, T, MD_, REMARK, PHOTO)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {Value(1), Value("苹果"), Value(Numeric::parse("12345678901234.5678")), Value(0.25), Value(1), Value(true),
          Value(Date::fromYmd(2024, 2, 29)), Value(Time::fromHms(8, 30, 0, 1234)),
          Value(Timestamp::fromFields(2026, 12, 14, 9, 0, 1)), Value("备注"), Value(Bytes{0xFF, 0xD8, 0})});
    exec("INSERT INTO GOODS (ID_, NAME_) VALUES (2, 'pear')");
    exec("INSERT INTO GOODSPRICE VALUES (1, 7, 2, 3.5)");
    exec("INSERT INTO GOODSPRICE VALUES (1, 8, 2, 4.5)");
    exec("INSERT INTO GOODSPRICE VALUES (2, 7, 3, 9)");

    Dataset goods = read("GOODS");
    ASSERT_EQ(goods.recordCount(), 2u);
    ASSERT_TRUE(goods.locate("ID_", Value(1)));
    EXPECT_EQ(goods.value("NAME_"), Value("苹果"));
    EXPECT_EQ(goods.value("PRICE").get<Numeric>().toString(), "12345678901234.5678");
    EXPECT_EQ(goods.value("QTY"), Value(0.25));
    EXPECT_EQ(goods.value("FLAG"), Value(true));
    EXPECT_EQ(goods.value("BIRTH"), Value(Date::fromYmd(2024, 2, 29)));
    EXPECT_EQ(goods.value("T"), Value(Time::fromHms(8, 30, 0, 1234)));
    EXPECT_EQ(goods.value("REMARK"), Value("备注"));
    EXPECT_EQ(goods.value("PHOTO"), Value(Bytes{0xFF, 0xD8, 0}));
    EXPECT_EQ(goods.value("HASPHOTO"), Value(1));
    ASSERT_TRUE(goods.locate("ID_", Value(2)));
    EXPECT_TRUE(goods.value("PRICE").isNull());
    EXPECT_EQ(goods.value("STOPED"), Value(0));  // the column default
    EXPECT_EQ(goods.value("HASPHOTO"), Value(0));

    Dataset one = read("GOODS", {}, WhereExpr::condition("NAME_", Op::Contains, Value("PEA")));
    ASSERT_EQ(one.recordCount(), 1u);
    EXPECT_EQ(one.value("ID_"), Value(2));

    Dataset prices = read("goodsprices", {{"aShopId", Value("2")}}, WhereExpr::condition("PRICEID", Op::Equal, Value(7)));
    ASSERT_EQ(prices.recordCount(), 1u);
    EXPECT_EQ(prices.value("NAME_"), Value("苹果"));
    EXPECT_EQ(prices.value("PRICE"), Value(Numeric(35000, 4)));

    EXPECT_THROW(read("GoodsPrices", {{"SHOPID", Value(2)}}), DataError);
    EXPECT_THROW(read("GoodsPrices", {{"ASHOPID", Value("two")}}), DataError);
}

TEST_F(DataDb, SchemaCommandsRunWithTheirDeclaredParametersOnly) {
    exec("INSERT INTO GOODS (ID_, NAME_) VALUES (1, '甲')");
    exec("INSERT INTO GOODS (ID_, NAME_) VALUES (2, '乙')");
    exec("INSERT INTO GOODS (ID_, NAME_) VALUES (3, '丙')");
    {
        fb::Transaction tr(att_);
        executeCommand(att_, tr, schema().command("renamegoods"), {{"newname", Value("甲'); DELETE FROM GOODS; --")},
                                                                    {"GOODSID", Value("1")}});
        fb::Statement out = executeCommand(att_, tr, schema().command("P_DELETE_GOODS"), {{"AIDS", Value("2;3")}});
        EXPECT_EQ(out.getInt64(0), 2);
        EXPECT_THROW(executeCommand(att_, tr, schema().command("RenameGoods"), {{"ID_", Value(1)}}), DataError);
        tr.commit();
    }
    Dataset stored = read("GOODS");
    ASSERT_EQ(stored.recordCount(), 1u);
    EXPECT_EQ(stored.value("NAME_"), Value("甲'); DELETE FROM GOODS; --"));
}

TEST_F(DataDb, DatasetWithoutFieldsTakesThemFromTheResult) {
    exec("INSERT INTO GOODS (ID_, NAME_, PRICE) VALUES (1, '甲', 1.5)");
    fb::Transaction tr(att_);
    fb::Statement st(att_, tr, "SELECT ID_, NAME_ AS GOODSNAME, PRICE, REMARK, PHOTO, QTY, BIRTH FROM GOODS");
    st.open(tr);
    Dataset ds("ANY");
    fillDataset(ds, st);
    std::vector<std::pair<std::string, FieldType>> got;
    for (const auto& f : ds.fields()) got.emplace_back(f.name, f.type);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, FieldType>>{
                       {"ID_", FieldType::BigInt}, {"GOODSNAME", FieldType::String}, {"PRICE", FieldType::Numeric},
                       {"REMARK", FieldType::TextBlob}, {"PHOTO", FieldType::Blob}, {"QTY", FieldType::Double},
                       {"BIRTH", FieldType::Date}}));
    EXPECT_EQ(ds.field(1).size, 100u);
    EXPECT_EQ(ds.field(2).scale, 4);
    EXPECT_TRUE(ds.field(0).required);
    EXPECT_EQ(ds.value("PRICE"), Value(Numeric(15000, 4)));

    // A dataset whose field the result lacks is refused.
    fb::Statement again(att_, tr, "SELECT ID_ FROM GOODS");
    again.open(tr);
    Dataset typed("T", {{.name = "ID_", .type = FieldType::BigInt}, {.name = "NAME_", .type = FieldType::String}});
    EXPECT_THROW(fillDataset(typed, again), DataError);
}

// A schema that names only its table or statement, its key and what the database cannot tell is
// completed from the database's description: names, types and sizes come from the columns, and a
// joined statement's columns take their table's alias as the source that conditions use.
TEST_F(DataDb, DescribedDatasetsTakeTheirFieldsFromTheDatabase) {
    const Schema declared = Schema::load(R"(<schema service="kvD">
      <dataset name="GOODS" table="GOODS" key="ID_">
        <field name="PHOTO" hidden="true"/>
        <field name="QTY" type="numeric" scale="2"/>
        <field name="HASPHOTO" source="CASE WHEN PHOTO IS NULL THEN 0 ELSE 1 END"/>
      </dataset>
      <dataset name="Prices">
        <sql>SELECT G.ID_, G.NAME_, P.PRICE, P.PRICE * 2 AS TWICE FROM GOODS G
             INNER JOIN GOODSPRICE P ON P.GOODSID = G.ID_ WHERE {WHERE} ORDER BY P.PRICE</sql>
      </dataset>
      <relationship name="R" master="GOODS" master-fields="ID_" detail="Prices" detail-fields="ID_"/>
    </schema>)", "kvD.xml");
    exec("INSERT INTO GOODS (ID_, NAME_, PRICE, QTY, PHOTO) VALUES (1, '甲', 100, 0.25, x'FF')");
    exec("INSERT INTO GOODSPRICE VALUES (1, 7, 2, 3.5)");
    exec("INSERT INTO GOODSPRICE VALUES (1, 8, 2, 4.5)");
    fb::Transaction tr(att_);
    const Schema s = describeSchema(att_, tr, declared);

    const SchemaDataset& goods = s.dataset("GOODS");
    std::vector<std::string> names;
    for (const auto& f : goods.fields) names.push_back(f.field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID_", "CD_", "MD_", "NAME_", "PRICE", "QTY", "STOPED", "FLAG", "BIRTH",
                                               "T", "REMARK", "HASPHOTO"}));
    EXPECT_EQ(goods.statement.find("PHOTO,"), std::string::npos);  // a hidden column is never read
    const Field& id = goods.findField("ID_")->field;
    EXPECT_TRUE(id.key && id.required);
    EXPECT_FALSE(goods.findField("NAME_")->field.required);
    EXPECT_EQ(goods.findField("NAME_")->field.size, 100u);
    EXPECT_EQ(goods.findField("PRICE")->field.scale, 4);
    EXPECT_EQ(goods.findField("QTY")->field.type, FieldType::Numeric);  // the file's type wins
    EXPECT_EQ(goods.findField("QTY")->field.scale, 2);
    const Field& hasPhoto = goods.findField("HASPHOTO")->field;
    EXPECT_EQ(hasPhoto.type, FieldType::Integer);
    EXPECT_TRUE(hasPhoto.readOnly);
    EXPECT_FALSE(hasPhoto.inDelta);
    Dataset read = openDataset(att_, tr, goods, {}, WhereExpr::condition("ID_", Op::Equal, Value(1)));
    ASSERT_EQ(read.recordCount(), 1u);
    EXPECT_EQ(read.value("QTY"), Value(Numeric(25, 2)));
    EXPECT_EQ(read.value("HASPHOTO"), Value(1));

    // A password column stays in the database unless the file names it.
    const Schema staff = describeSchema(att_, tr, Schema::load(R"(<schema service="kvD">
      <dataset name="STAFF" table="STAFF" key="ID_"/>
      <dataset name="ALLSTAFF"><sql>SELECT * FROM STAFF WHERE {WHERE}</sql></dataset>
      <dataset name="LOGIN" table="STAFF" key="ID_"><field name="PASSWD"/></dataset>
    </schema>)", "kvD.xml"));
    for (const char* name : {"STAFF", "ALLSTAFF"}) {
        EXPECT_EQ(staff.dataset(name).findField("PASSWD"), nullptr) << name;
        EXPECT_NE(staff.dataset(name).findField("NAME_"), nullptr) << name;
    }
    EXPECT_EQ(staff.dataset("STAFF").statement.find("PASSWD"), std::string::npos);
    EXPECT_NE(staff.dataset("LOGIN").findField("PASSWD"), nullptr);

    // PRICE is in both tables: the condition must name the statement's own column.
    const SchemaDataset& prices = s.dataset("prices");
    EXPECT_EQ(prices.findField("PRICE")->source, "P.PRICE");
    EXPECT_EQ(prices.findField("TWICE")->source, "P.PRICE * 2");
    Dataset dear = openDataset(att_, tr, prices, {}, WhereExpr::condition("PRICE", Op::GreaterOrEqual, Value(4)));
    ASSERT_EQ(dear.recordCount(), 1u);
    EXPECT_EQ(dear.value("TWICE"), Value(Numeric(90000, 4)));
}

TEST_F(DataDb, DescribingRefusesWhatTheDatabaseDoesNotHave) {
    struct Case { const char* dataset; const char* message; };
    const Case cases[] = {
        {R"(<dataset name="D" table="GOODZ"/>)", "GOODZ"},
        {R"(<dataset name="D" table="GOODS" key="IDD"/>)", "主键字段“IDD”"},
        {R"(<dataset name="D" table="GOODS"><field name="NAEM_" type="string"/></dataset>)", "NAEM_"},
        {R"(<dataset name="D" table="GOODS"><field name="PHOTOS" hidden="true"/></dataset>)", "PHOTOS"},
        {R"(<dataset name="D"><sql>SELECT ID_, NAEM_ FROM GOODS WHERE {WHERE}</sql></dataset>)", "NAEM_"},
        {R"(<dataset name="D"><sql>SELECT ID_ FROM GOODS</sql><field name="NAME_" type="string"/></dataset>)", "NAME_"},
        // a number's kind names a field or a condition column; a row's bill type or account that
        // withholds a field is a field
        {R"(<dataset name="D" table="GOODS" sale-money="PRIZE"/>)", "“PRIZE”既不是字段也不是条件列"},
        {R"(<dataset name="D" table="GOODS" harmless="QTYY: a count"/>)", "“QTYY”既不是字段也不是条件列"},
        {R"(<dataset name="D" table="GOODS" bill-money="PRICE" bill-type="KIND"><condition-column name="KIND" type="bigint" source="ID_"/></dataset>)",
         "“KIND”不在数据库返回的列中"},
        {R"(<dataset name="D" table="GOODS" account-money="PRICE" account-of="ACCOUNT"/>)", "“ACCOUNT”不在数据库返回的列中"},
    };
    fb::Transaction tr(att_);
    // where nothing withheld by it is returned, a condition column will do
    describeSchema(att_, tr, Schema::load(R"(<schema service="kvD"><dataset name="D" bill-money="P" bill-type="KIND"><sql>SELECT ID_ FROM GOODS WHERE {WHERE}</sql>)"
                                          R"(<condition-column name="P" type="numeric" scale="4" source="PRICE"/>)"
                                          R"(<condition-column name="KIND" type="bigint" source="ID_"/></dataset></schema>)",
                                          "kvD.xml"));
    for (const auto& c : cases) {
        const Schema declared = Schema::load(std::string(R"(<schema service="kvD">)") + c.dataset + "</schema>", "kvD.xml");
        try {
            describeSchema(att_, tr, declared);
            ADD_FAILURE() << c.dataset;
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find("数据集“D”"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A table answered straight from the statement must be the very stream that filling a dataset
// and writing it gives, row limit included.
TEST_F(DataDb, RowsStreamedFromTheStatementMatchTheFilledDataset) {
    exec("INSERT INTO GOODS (ID_, NAME_, PRICE, QTY, STOPED, FLAG, BIRTH, T, MD_, REMARK, PHOTO)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {Value(1), Value("苹果"), Value(Numeric::parse("-12.5")), Value(0.25), Value(1), Value(false),
          Value(Date::fromYmd(1899, 12, 30)), Value(Time::fromHms(23, 59, 59, 9999)),
          Value(Timestamp::fromFields(2026, 12, 14, 9, 0, 1)), Value(std::string(40000, 'x')), Value(Bytes{0, 1, 2})});
    exec("INSERT INTO GOODS (ID_, NAME_) VALUES (2, 'pear')");
    exec("INSERT INTO GOODS (ID_, NAME_, REMARK) VALUES (3, '', '')");
    exec("INSERT INTO GOODSPRICE VALUES (1, 7, 2, 3.5)");

    fb::Transaction tr(att_, fb::TransactionOptions::readOnlySnapshot());
    const SchemaDataset& goods = schema().dataset("GOODS");
    const SchemaDataset& prices = schema().dataset("GoodsPrices");
    const ParamValues shop{{"aShopId", Value(2)}};

    DatasetStreamWriter streamed;
    streamDataset(streamed, att_, tr, goods);
    streamDataset(streamed, att_, tr, prices, shop);
    streamDataset(streamed, att_, tr, goods, {}, WhereExpr::condition("ID_", Op::GreaterOrEqual, Value(2)), 1);
    streamDataset(streamed, att_, tr, goods, {}, {}, 0);

    Dataset all = openDataset(att_, tr, goods);
    Dataset priced = openDataset(att_, tr, prices, shop);
    Dataset firstOfLater = openDataset(att_, tr, goods, {}, WhereExpr::condition("ID_", Op::GreaterOrEqual, Value(2)));
    Dataset none(goods.name, goods.datasetFields());
    Dataset one(goods.name, goods.datasetFields());
    one.appendLoadedRow(firstOfLater.visibleRow(0).values);
    one.loaded();
    const Dataset* filled[] = {&all, &priced, &one, &none};
    EXPECT_EQ(streamed.finish(), writeDatasets(filled));
    ASSERT_EQ(all.recordCount(), 3u);

    // An ad hoc select: fields from its columns, two columns of one name refused.
    fb::Statement st(att_, tr, "SELECT G.ID_, P.PRICE, G.NAME_ AS GOODSNAME FROM GOODS G JOIN GOODSPRICE P ON P.GOODSID = G.ID_");
    st.open(tr);
    DatasetStreamWriter adHoc;
    EXPECT_EQ(streamRows(adHoc, "SQLData", resultFields(st), st), 1u);
    std::vector<Dataset> back = readDatasets(adHoc.finish());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].value("GOODSNAME"), Value("苹果"));
    EXPECT_EQ(back[0].value("PRICE"), Value(Numeric(35000, 4)));
    fb::Statement twice(att_, tr, "SELECT ID_, ID_ FROM GOODS");
    twice.open(tr);
    EXPECT_THROW(resultFields(twice), DataError);
}

TEST_F(DataDb, BusinessProcessorAppliesInsertsUpdatesAndDeletesOfADelta) {
    exec("INSERT INTO GOODS (ID_, NAME_, QTY, REMARK) VALUES (1, '甲', 1, '旧')");
    exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (2, '乙', 2)");
    Dataset client = read("GOODS");

    // Meanwhile another user changes QTY of goods 1; the client changes only its name.
    exec("UPDATE GOODS SET QTY = 50 WHERE ID_ = 1");
    ASSERT_TRUE(client.locate("ID_", Value(1)));
    client.edit();
    client.setValue("NAME_", "甲二");
    client.setValue("REMARK", nullptr);
    client.post();
    ASSERT_TRUE(client.locate("ID_", Value(2)));
    client.remove();
    client.append();
    client.setValue("ID_", 3);
    client.setValue("NAME_", "丙");
    client.setValue("PRICE", "0.0001");
    client.setValue("PHOTO", Bytes{1, 2, 3});
    client.post();

    // The delta crosses the wire; a client also sends HASPHOTO, which is never written.
    Delta sent = makeDelta(client);
    sent.fields.push_back({.name = "HASPHOTO", .type = FieldType::Integer});
    for (auto& c : sent.changes) {
        if (!c.oldValues.empty()) c.oldValues.emplace_back(7);
        if (!c.newValues.empty()) c.newValues.emplace_back(7);
    }
    std::vector<Delta> received = readDeltas(writeDeltas(std::vector<Delta>{sent}));
    Delta& delta = received[0];

    const Timestamp now = Timestamp::fromFields(2026, 12, 14, 10, 0);
    BusinessProcessor bp(schema().dataset("GOODS"));
    std::vector<ChangeKind> seen;
    bp.setBeforeChange([&](Delta& d, DeltaChange& c) {
        seen.push_back(c.kind);
        if (c.kind == ChangeKind::Delete) return;
        c.newValues[static_cast<std::size_t>(d.fieldIndex("MD_"))] = Value(now);
        if (c.kind == ChangeKind::Insert) c.newValues[static_cast<std::size_t>(d.fieldIndex("CD_"))] = Value(now);
    });
    {
        fb::Transaction tr(att_);
        bp.apply(att_, tr, delta);
        tr.commit();
    }
    std::sort(seen.begin(), seen.end());  // in the order the rows were read
    EXPECT_EQ(seen, (std::vector{ChangeKind::Insert, ChangeKind::Update, ChangeKind::Delete}));
    for (const auto& c : delta.changes) EXPECT_EQ(c.status, ChangeStatus::Applied);

    Dataset stored = read("GOODS");
    EXPECT_EQ(stored.recordCount(), 2u);
    ASSERT_TRUE(stored.locate("ID_", Value(1)));
    EXPECT_EQ(stored.value("NAME_"), Value("甲二"));
    EXPECT_EQ(stored.value("QTY"), Value(50.0));  // the other user's change stands
    EXPECT_TRUE(stored.value("REMARK").isNull());
    EXPECT_EQ(stored.value("MD_"), Value(now));
    EXPECT_TRUE(stored.value("CD_").isNull());
    ASSERT_TRUE(stored.locate("ID_", Value(3)));
    EXPECT_EQ(stored.value("PRICE"), Value(Numeric(1, 4)));
    EXPECT_EQ(stored.value("CD_"), Value(now));
    EXPECT_EQ(stored.value("STOPED"), Value(0));  // not sent: the column default applies
    EXPECT_EQ(stored.value("HASPHOTO"), Value(1));

    // The answer merges back into the client's dataset with the stamped times.
    mergeDeltaResult(client, delta);
    EXPECT_FALSE(client.hasChanges());
    ASSERT_TRUE(client.locate("ID_", Value(3)));
    EXPECT_EQ(client.value("CD_"), Value(now));
}

TEST_F(DataDb, BusinessProcessorStoresNothingWhenOneChangeFails) {
    exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (1, '甲', 1)");
    exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (2, '乙', 2)");
    const SchemaDataset& goods = schema().dataset("GOODS");

    struct Case {
        const char* what;
        std::function<void(Dataset&)> change;
        ProcessorOptions options;
        std::function<void()> meanwhile;
        const char* message;
    };
    const Case cases[] = {
        {"duplicate name",
         [](Dataset& ds) {
             ds.append();
             ds.setValue("ID_", 9);
             ds.setValue("NAME_", "乙");
             ds.post();
         },
         {}, nullptr, "UQ_GOODS_NAME"},
        {"row deleted meanwhile",
         [](Dataset& ds) {
             ds.locate("ID_", Value(2));
             ds.edit();
             ds.setValue("QTY", 5);
             ds.post();
         },
         {}, [this] { exec("DELETE FROM GOODS WHERE ID_ = 2"); }, "记录已被其他用户修改或删除"},
        {"optimistic check",
         [](Dataset& ds) {
             ds.locate("ID_", Value(2));
             ds.edit();
             ds.setValue("QTY", 5);
             ds.post();
         },
         {.optimisticCheck = true}, [this] { exec("UPDATE GOODS SET QTY = 3 WHERE ID_ = 2"); },
         "记录已被其他用户修改或删除"},
    };
    for (const auto& c : cases) {
        SetUp();
        exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (1, '甲', 1)");
        exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (2, '乙', 2)");
        Dataset client = read("GOODS");
        // A change that would succeed beside the one that fails.
        client.locate("ID_", Value(1));
        client.edit();
        client.setValue("NAME_", "甲改");
        client.post();
        c.change(client);
        if (c.meanwhile) c.meanwhile();
        Delta delta = makeDelta(client);
        BusinessProcessor bp(goods, c.options);
        fb::Transaction tr(att_);
        try {
            bp.apply(att_, tr, delta);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            // The failing change is marked; the rest were applied before it or never reached.
            int failed = 0;
            for (const auto& change : delta.changes) failed += change.status == ChangeStatus::Failed;
            EXPECT_EQ(failed, 1) << c.what;
            tr.rollback();
        }
        Dataset stored = read("GOODS");
        ASSERT_TRUE(stored.locate("ID_", Value(1)));
        EXPECT_EQ(stored.value("NAME_"), Value("甲")) << c.what;
    }
}

// The gate of every save: a row keeps the key it was read by (a key sent again with its value,
// in whatever kind, is no change), and a column with declared values takes no other; a refused
// delta leaves the table as it was.
TEST_F(DataDb, BusinessProcessorKeepsKeysAndDeclaredValues) {
    const SchemaDataset& goods = schema().dataset("GOODS");
    ASSERT_NE(goods.findDomain("STOPED"), nullptr);
    struct Case {
        const char* what;
        std::function<void(Delta&)> change;  // on the delta of a client's edit of goods 1
        const char* refusal;                 // nullptr: written
        const char* stored;                  // the table afterwards
    };
    const auto edit = [](const char* field, Value v) {
        return [field, v](Delta& d) { d.changes.at(0).newValues.at(static_cast<std::size_t>(d.fieldIndex(field))) = v; };
    };
    const auto insert = [](Value stoped) {
        return [stoped](Delta& d) {
            DeltaChange c{.kind = ChangeKind::Insert, .newValues = std::vector<Value>(d.fields.size())};
            c.newValues.at(static_cast<std::size_t>(d.fieldIndex("ID_"))) = Value(3);
            c.newValues.at(static_cast<std::size_t>(d.fieldIndex("NAME_"))) = Value("丙");
            c.newValues.at(static_cast<std::size_t>(d.fieldIndex("STOPED"))) = stoped;
            d.changes.push_back(std::move(c));
        };
    };
    const Case cases[] = {
        {"a key moved onto another row's", edit("ID_", Value(2)), "字段ID_是关键字段，不能修改！", "1:甲:0 2:乙:0"},
        {"a key moved onto a free one", edit("ID_", Value(9)), "字段ID_是关键字段，不能修改！", "1:甲:0 2:乙:0"},
        {"a key sent again as text", edit("ID_", Value("1")), nullptr, "1:甲改:0 2:乙:0"},
        {"a value outside the declared ones", edit("STOPED", Value(5)), "字段STOPED的值5不在允许的取值（0、1）之内！", "1:甲:0 2:乙:0"},
        {"a declared value as text", edit("STOPED", Value("1")), nullptr, "1:甲改:1 2:乙:0"},
        {"a declared value as a fraction", edit("STOPED", Value(1.0)), nullptr, "1:甲改:1 2:乙:0"},
        {"a new row outside the declared values", insert(Value(-1)), "字段STOPED的值-1不在允许的取值（0、1）之内！", "1:甲:0 2:乙:0"},
        {"a new row without the value", insert(Value()), nullptr, "1:甲改:0 2:乙:0 3:丙:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (1, '甲', 1)");
        exec("INSERT INTO GOODS (ID_, NAME_, QTY) VALUES (2, '乙', 2)");
        Dataset client = read("GOODS");
        ASSERT_TRUE(client.locate("ID_", Value(1)));
        client.edit();
        client.setValue("NAME_", "甲改");
        client.post();
        Delta delta = makeDelta(client);
        c.change(delta);
        {
            fb::Transaction tr(att_);
            try {
                BusinessProcessor(goods).apply(att_, tr, delta);
                tr.commit();
                EXPECT_EQ(c.refusal, nullptr);
            } catch (const DataError& e) {
                tr.rollback();
                EXPECT_STREQ(e.what(), c.refusal ? c.refusal : "<written>");
            }
        }
        fb::Transaction tr(att_, fb::TransactionOptions::readOnlySnapshot());
        fb::Statement st(att_, tr, "SELECT LIST(ID_ || ':' || NAME_ || ':' || STOPED, ' ') FROM (SELECT * FROM GOODS ORDER BY ID_)");
        st.open(tr);
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.getString(0), c.stored);
    }
}

TEST_F(DataDb, BusinessProcessorRefusesDeltasTheSchemaDoesNotDescribe) {
    const SchemaDataset& goods = schema().dataset("GOODS");
    BusinessProcessor bp(goods);
    fb::Transaction tr(att_);
    Delta other{.name = "EMPLOYEES", .fields = {{.name = "ID_", .type = FieldType::BigInt}}, .changes = {}};
    EXPECT_THROW(bp.apply(att_, tr, other), DataError);
    Delta unknownField{.name = "goods",
                       .fields = {{.name = "ID_", .type = FieldType::BigInt}, {.name = "PASSWD", .type = FieldType::String}},
                       .changes = {}};
    EXPECT_THROW(bp.apply(att_, tr, unknownField), DataError);
    Delta noKey{.name = "GOODS", .fields = {{.name = "NAME_", .type = FieldType::String}}, .changes = {}};
    EXPECT_THROW(bp.apply(att_, tr, noKey), DataError);
    EXPECT_THROW(BusinessProcessor(schema().dataset("GoodsUnits")), DataError);
}

TEST_F(DataDb, BusinessProcessorOnlyInsertsIntoATableWithoutKey) {
    exec("INSERT INTO GOODSPRICE (GOODSID, PRICE) VALUES (1, 2)");
    exec("INSERT INTO GOODSPRICE (GOODSID, PRICE) VALUES (2, 2)");
    const SchemaDataset& keyless = schema().dataset("GOODSPHOTO");
    BusinessProcessor bp(keyless);
    Dataset client = read("GOODSPHOTO");
    client.append();
    client.setValue("GOODSID", 3);
    client.post();
    Delta inserts = makeDelta(client);
    {
        fb::Transaction tr(att_);
        bp.apply(att_, tr, inserts);
        tr.commit();
    }
    client.mergeChangeLog();
    ASSERT_TRUE(client.locate("GOODSID", Value(1)));
    client.edit();
    client.setValue("PRICE", 9);
    client.post();
    Delta update = makeDelta(client);
    fb::Transaction tr(att_);
    EXPECT_THROW(bp.apply(att_, tr, update), DataError);
    tr.rollback();
    Dataset stored = read("GOODSPHOTO", {}, WhereExpr::condition("PRICE", Op::Equal, Value(2)));
    EXPECT_EQ(stored.recordCount(), 2u);  // the update reached no row, let alone all of them
    EXPECT_EQ(read("GOODSPHOTO").recordCount(), 3u);
}

// --- the connection pool ---

namespace {

struct FakeClock {
    std::chrono::steady_clock::time_point t{};
};

} // namespace

TEST_F(DataDb, PoolLendsReusesAndDropsIdleAndBrokenConnections) {
    auto clock = std::make_shared<FakeClock>();
    auto opened = std::make_shared<std::atomic<int>>(0);
    PoolSettings settings;
    settings.maxConnections = 2;
    settings.acquireTimeout = std::chrono::milliseconds(0);
    settings.now = [clock] { return clock->t; };
    settings.connect = [opened](const fb::ConnectSettings& s) {
        ++*opened;
        return fb::Attachment::attach(s);
    };
    ConnectionManager manager(settings);
    std::vector<std::size_t> counts;
    manager.setCountListener([&](std::size_t n) { counts.push_back(n); });
    manager.define("Demo", fb::ConnectSettings(db_->path()));
    auto pool = manager.pool("DEMO");

    {
        Lease a = manager.acquire("demo");
        fb::Transaction tr(a.attachment());
        fb::Statement st(a.attachment(), tr, "SELECT COUNT(*) FROM RDB$DATABASE");
        st.open(tr);
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.getInt64(0), 1);
    }
    EXPECT_EQ(pool->idleCount(), 1u);
    { Lease again = manager.acquire("Demo"); }
    EXPECT_EQ(*opened, 1);  // the idle connection was lent again

    // All lent: refused at once with a clear message.
    {
        Lease a = manager.acquire("Demo");
        Lease b = manager.acquire("Demo");
        try {
            Lease c = manager.acquire("Demo");
            ADD_FAILURE();
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find("最多 2 个连接"), std::string::npos) << e.what();
        }
        EXPECT_EQ(manager.connectionCount(), 2u);
    }
    EXPECT_EQ(pool->idleCount(), 2u);

    // A steady trickle of calls keeps the connection it is lent (the most recently returned one);
    // the other, unused for the whole idle time (10 minutes by default), is closed, and so is the
    // first once the calls stop for that long.
    const int opening = *opened;
    for (int minute = 1; minute <= 30; ++minute) {
        clock->t += std::chrono::minutes(1);
        manager.dropIdle();
        if (minute % 3 == 0) {
            Lease call = manager.acquire("Demo");
        }
        EXPECT_EQ(pool->idleCount(), minute < 10 ? 2u : 1u) << minute;
    }
    EXPECT_EQ(*opened, opening);
    clock->t += std::chrono::minutes(10) - std::chrono::seconds(1);
    manager.dropIdle();
    EXPECT_EQ(pool->idleCount(), 1u);
    clock->t += std::chrono::seconds(1);
    manager.dropIdle();
    EXPECT_EQ(pool->idleCount(), 0u);
    EXPECT_EQ(manager.connectionCount(), 0u);

    // A broken connection is not lent again: marked, detached, or lost by the engine's word.
    const int before = *opened;
    {
        Lease a = manager.acquire("Demo");
        a.markBroken();
    }
    {
        Lease a = manager.acquire("Demo");
        a->detach();
    }
    {
        Lease a = manager.acquire("Demo");
        a.noteError(fb::Error("connection lost", -902, {335544721}, ""));
    }
    {
        Lease a = manager.acquire("Demo");
        a.noteError(fb::Error("violation of unique constraint", -803, {335544665}, ""));
    }
    EXPECT_EQ(*opened, before + 4);
    EXPECT_EQ(pool->idleCount(), 1u);  // only the last one, whose error left it intact

    // Cleared while lent (an account set being restored): closed when it comes back.
    {
        Lease a = manager.acquire("Demo");
        pool->clear();
    }
    EXPECT_EQ(pool->idleCount(), 0u);
    EXPECT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 0u);

    EXPECT_THROW(manager.acquire("Other"), DataError);
    manager.remove("demo");
    EXPECT_FALSE(manager.has("Demo"));
}

TEST_F(DataDb, PoolWaitsForAConnectionToComeBack) {
    PoolSettings settings;
    settings.maxConnections = 1;
    settings.acquireTimeout = std::chrono::minutes(5);  // a bound, not a measure: the test never waits that long
    ConnectionManager manager(settings);
    manager.define("Demo", fb::ConnectSettings(db_->path()));
    std::optional<Lease> held(manager.acquire("Demo"));
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        Lease l = manager.acquire("Demo");
        got = true;
    });
    // Whether the waiter is already waiting or not, it gets the connection once it is back.
    EXPECT_FALSE(got);
    held.reset();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(manager.pool("Demo")->idleCount(), 1u);
}

// A burst of calls while every connection is lent: the pool opens one connection at a time, and a
// call waiting meanwhile takes a connection that comes back instead of opening another.
TEST_F(DataDb, PoolOpensOneConnectionAtATimeAndABurstTakesTheOnesThatComeBack) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int opening = 0, mostAtOnce = 0, opened = 0;
        bool open = false;  // while false, connecting waits
    };
    auto gate = std::make_shared<Gate>();
    PoolSettings settings;
    settings.maxConnections = 10;
    settings.acquireTimeout = std::chrono::minutes(5);  // a bound: nothing here waits that long
    settings.openAfter = std::chrono::milliseconds(0);   // the opening rule on its own
    settings.connect = [gate](const fb::ConnectSettings& s) {
        {
            std::unique_lock lock(gate->mutex);
            ++gate->opening;
            gate->mostAtOnce = std::max(gate->mostAtOnce, gate->opening);
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        fb::Attachment a = fb::Attachment::attach(s);
        std::lock_guard lock(gate->mutex);
        --gate->opening;
        ++gate->opened;
        return a;
    };
    ConnectionManager manager(settings);
    manager.define("Demo", fb::ConnectSettings(db_->path()));
    auto setOpen = [&](bool open) {
        std::lock_guard lock(gate->mutex);
        gate->open = open;
        gate->changed.notify_all();
    };
    auto waitUntil = [&](auto done) {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return done(*gate); });
    };

    setOpen(true);
    std::optional<Lease> held(manager.acquire("Demo"));
    setOpen(false);

    // Six calls at once: the first one opens (and is held at the gate), the other five wait.
    std::atomic<int> served{0};
    std::vector<std::thread> calls;
    for (int i = 0; i < 6; ++i)
        calls.emplace_back([&] {
            Lease l = manager.acquire("Demo");
            ++served;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    waitUntil([](const Gate& g) { return g.opening >= 1; });
    // The held connection comes back: the waiters take it one after another while the opening
    // still waits at the gate.
    held.reset();
    for (int i = 0; i < 2000 && served < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(served, 5);
    setOpen(true);
    for (auto& t : calls) t.join();
    EXPECT_EQ(served, 6);
    EXPECT_EQ(gate->opened, 2);       // the first connection and the one the burst opened
    EXPECT_EQ(gate->mostAtOnce, 1);
    EXPECT_EQ(manager.connectionCount(), 2u);

    // Calls that hold their connections: the pool grows to them, still one opening at a time.
    std::vector<Lease> holding;
    std::mutex holdingMutex;
    calls.clear();
    for (int i = 0; i < 5; ++i)
        calls.emplace_back([&] {
            Lease l = manager.acquire("Demo");
            std::lock_guard lock(holdingMutex);
            holding.push_back(std::move(l));
        });
    for (auto& t : calls) t.join();
    EXPECT_EQ(holding.size(), 5u);
    EXPECT_EQ(gate->opened, 5);
    EXPECT_EQ(gate->mostAtOnce, 1);
}

// Beyond its first few connections, a call that finds every connection lent waits a moment for one
// to come back before the pool opens another: a crowd of short calls is served by the connections
// there are, and only a call kept waiting past the moment makes the pool grow.
TEST_F(DataDb, PoolWaitsAMomentForALentConnectionBeforeOpeningAnother) {
    auto opened = std::make_shared<std::atomic<int>>(0);
    PoolSettings settings;
    settings.maxConnections = 10;
    settings.openAtOnce = 2;
    settings.acquireTimeout = std::chrono::minutes(10);  // bounds, not measures: nothing here waits that long
    settings.openAfter = std::chrono::minutes(5);
    settings.connect = [opened](const fb::ConnectSettings& s) {
        ++*opened;
        return fb::Attachment::attach(s);
    };
    ConnectionManager manager(settings);
    manager.define("Demo", fb::ConnectSettings(db_->path()));
    auto pool = manager.pool("Demo");

    // The first two open at once.
    std::optional<Lease> first(manager.acquire("Demo"));
    std::optional<Lease> second(manager.acquire("Demo"));
    EXPECT_EQ(*opened, 2);
    // The third waits for one of them instead of opening.
    std::thread waiter([&] { Lease l = manager.acquire("Demo"); });
    while (pool->waitingCount() == 0 && *opened == 2) std::this_thread::yield();
    EXPECT_EQ(*opened, 2);
    first.reset();
    waiter.join();
    EXPECT_EQ(*opened, 2);
    EXPECT_EQ(pool->idleCount(), 1u);

    // Nothing comes back within the moment: the call opens one.
    settings.openAfter = std::chrono::milliseconds(1);
    ConnectionManager quick(settings);
    quick.define("Demo", fb::ConnectSettings(db_->path()));
    std::vector<Lease> held;
    for (int i = 0; i < 3; ++i) held.push_back(quick.acquire("Demo"));
    EXPECT_EQ(*opened, 5);
    EXPECT_EQ(quick.pool("Demo")->lentCount(), 3u);
}

// One holder's calls (the server names a user) hold at most their share of the pool, and never its
// last connection: beyond it a call of that holder waits for one of its own, not for any, and is
// refused in the end; other holders and calls without one still get a connection.
TEST_F(DataDb, AHolderAtItsShareWaitsForOneOfItsOwnWhileOthersStillGetOne) {
    struct Case {
        std::size_t connections, perHolder, share;
    };
    for (const Case c : {Case{4, 2, 2}, Case{4, 16, 3}, Case{2, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.connections) + " connections, " + std::to_string(c.perHolder) + " per holder");
        PoolSettings settings;
        settings.maxConnections = c.connections;
        settings.maxPerHolder = c.perHolder;
        settings.acquireTimeout = std::chrono::milliseconds(0);
        ConnectionManager manager(settings);
        manager.define("Demo", fb::ConnectSettings(db_->path()));
        auto pool = manager.pool("Demo");
        std::vector<Lease> mine;
        for (std::size_t i = 0; i < c.share; ++i) mine.push_back(manager.acquire("Demo", "甲"));
        EXPECT_EQ(pool->heldBy("甲"), c.share);
        const std::string refusal = "您已有 " + std::to_string(c.share) + " 个操作正在使用数据库连接（每个用户同时最多 " +
                                    std::to_string(c.share) + " 个），请等它们完成后再试";
        const auto refused = [&](const std::string& holder) {
            try {
                Lease more = manager.acquire("Demo", holder);
                return std::string("<lent>");
            } catch (const DataError& e) {
                return std::string(e.what());
            }
        };
        EXPECT_EQ(refused("甲"), refusal);
        { Lease other = manager.acquire("Demo", "乙"); }
        EXPECT_EQ(pool->idleCount(), 1u);
        EXPECT_EQ(refused("甲"), refusal) << "an idle connection is not his";
        { Lease server = manager.acquire("Demo"); }
        mine.pop_back();
        { Lease again = manager.acquire("Demo", "甲"); }
        EXPECT_EQ(pool->heldBy("甲"), c.share - 1);
    }

    // Waiting for one of his own: a connection another returns meanwhile is not his.
    PoolSettings settings;
    settings.maxConnections = 4;
    settings.maxPerHolder = 1;
    settings.acquireTimeout = std::chrono::minutes(5);  // a bound: nothing here waits that long
    ConnectionManager manager(settings);
    manager.define("Demo", fb::ConnectSettings(db_->path()));
    auto pool = manager.pool("Demo");
    std::optional<Lease> his(manager.acquire("Demo", "甲"));
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        Lease l = manager.acquire("Demo", "甲");
        got = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a bound, not a measure
    while (pool->waitingCount() == 0 && !got && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (pool->waitingCount() != 1) {
        his.reset();
        waiter.join();
        FAIL() << "his second call was lent a connection while his first held his share";
    }
    { Lease other = manager.acquire("Demo", "乙"); }
    EXPECT_EQ(pool->idleCount(), 1u);
    EXPECT_EQ(pool->waitingCount(), 1u);
    EXPECT_FALSE(got);
    his.reset();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(pool->heldBy("甲"), 0u);
}
