/*
 * Writes values to the column types of all_types and checks the kind and content that come back.
 * The insert and read helpers handle one column of one row at a time, and the row id ties a
 * written value to its later read. Other tests look at column metadata, typed getters, sums of
 * exact decimals and BLOBs larger than 64 KB. Where a second transaction does the reading, the
 * writer commits first, since uncommitted rows are invisible to others.
 */
#include "test_database.hpp"

#include <limits>

namespace zembra::fb {
namespace {

class RoundTrip : public test::DatabaseTest {
protected:
    void SetUp() override {
        ddl("create table all_types ("
            " id integer not null primary key,"
            " c_small smallint, c_int integer, c_big bigint,"
            " c_num numeric(18,4), c_dec decimal(9,2), c_num4 numeric(4,1),"
            " c_double double precision, c_float float,"
            " c_date date, c_time time, c_ts timestamp,"
            " c_char char(10), c_varchar varchar(100), c_octets varchar(8) character set octets,"
            " c_text blob sub_type text, c_bin blob sub_type binary,"
            " c_bool boolean)");
    }

    // A column name cannot be bound as a parameter, so it is joined into the text; the value is
    // bound as :v.
    void insert(Transaction& tr, int id, const std::string& column, const Value& v) {
        Statement st(att, tr, "insert into all_types (id, " + column + ") values (:id, :v)");
        st.set("id", id).set("v", v).execute(tr);
    }

    Value read(Transaction& tr, int id, const std::string& column) {
        Statement st(att, tr, "select " + column + " from all_types where id = :id");
        st.set("id", id).open(tr);
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // Value.
        EXPECT_TRUE(st.fetch());
        return st.getValue(0);
    }
};

Bytes allBytes() {
    Bytes b(256);
    for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return b;
}

TEST_F(RoundTrip, EveryTypeAndNullComeBackAsWritten) {
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string column;
        Value in;
        Value out;  // what reading gives back
    };
    // NUMERIC(18,4) is stored as a 64-bit integer scaled by 10000, so Numeric(i64max, 4) fits
    // although it has 19 digits. Input of another type is converted to the column's: 5 becomes
    // 50000 at scale 4, and the text 1.23456 rounds to 1.2346. 16 November 1858 is the day before
    // Firebird's day zero, which gives a negative day number with a positive time. An empty text
    // must stay apart from NULL.
    const std::vector<Case> cases = {
        {"c_small", 32767, 32767},
        {"c_small", -32768, -32768},
        {"c_int", 2147483647, 2147483647},
        {"c_big", i64max, i64max},
        {"c_big", i64min, i64min},
        {"c_num", Numeric::parse("99999999999999.9999"), Numeric::parse("99999999999999.9999")},
        {"c_num", Numeric(i64max, 4), Numeric(i64max, 4)},
        {"c_num", Numeric(i64min, 4), Numeric(i64min, 4)},
        {"c_num", 5, Numeric(50000, 4)},
        {"c_num", "1.23456", Numeric::parse("1.2346")},
        {"c_num", 0.1, Numeric::parse("0.1000")},
        {"c_dec", Numeric::parse("-1234567.89"), Numeric::parse("-1234567.89")},
        {"c_num4", Numeric::parse("-999.9"), Numeric::parse("-999.9")},
        {"c_double", 0.1, 0.1},
        {"c_double", 1e300, 1e300},
        {"c_double", Numeric::parse("2.5"), 2.5},
        {"c_float", 0.5, 0.5},
        {"c_date", Date::fromYmd(1, 1, 1), Date::fromYmd(1, 1, 1)},
        {"c_date", Date::fromYmd(9999, 12, 31), Date::fromYmd(9999, 12, 31)},
        {"c_date", "2024-02-29", Date::fromYmd(2024, 2, 29)},
        {"c_time", Time::fromHms(23, 59, 59, 9999), Time::fromHms(23, 59, 59, 9999)},
        {"c_ts", Timestamp::fromFields(1858, 11, 16, 12, 0, 0, 1), Timestamp::fromFields(1858, 11, 16, 12, 0, 0, 1)},
        {"c_ts", Timestamp::fromFields(2025, 1, 31, 8, 30), Timestamp::fromFields(2025, 1, 31, 8, 30)},
        {"c_char", "abc", "abc"},
        {"c_char", "中文", "中文"},
        {"c_varchar", "简体中文与English混排，标点。", "简体中文与English混排，标点。"},
        {"c_varchar", "😀", "😀"},
        {"c_varchar", "", ""},
        {"c_octets", Bytes{0, 1, 255, 0}, Bytes{0, 1, 255, 0}},
        {"c_text", "短文本", "短文本"},
        {"c_bin", allBytes(), allBytes()},
        {"c_bool", true, true},
        {"c_bool", false, false},
    };
    // Lists the columns of all_types except id; a column added to the table needs an entry here
    // for its NULL to be tested.
    const char* allColumns[] = {"c_small", "c_int", "c_big", "c_num", "c_dec", "c_num4", "c_double", "c_float",
                                "c_date", "c_time", "c_ts", "c_char", "c_varchar", "c_octets", "c_text", "c_bin",
                                "c_bool"};
    Transaction tr(att);
    int id = 0;
    // Ids are given out in list order: the 33 cases take 1 to 33 and the NULL rows 34 to 50. The
    // reading loops start again from 0 and must go through both lists in the same order.
    for (const Case& c : cases) insert(tr, ++id, c.column, c.in);
    for (const char* column : allColumns) insert(tr, ++id, column, Value());
    tr.commit();

    Transaction rd(att, TransactionOptions::readOnlySnapshot());
    id = 0;
    for (const Case& c : cases) {
        Value v = read(rd, ++id, c.column);
        EXPECT_EQ(v.kind(), c.out.kind()) << c.column << " " << c.in.asString();
        EXPECT_EQ(v, c.out) << c.column << " " << c.in.asString() << " came back as " << v.asString();
    }
    for (const char* column : allColumns) EXPECT_TRUE(read(rd, ++id, column).isNull()) << column;
}

TEST_F(RoundTrip, TypedReadsMetadataAndCharPadding) {
    Transaction tr(att);
    Statement ins(att, tr,
                  "insert into all_types (id, c_num, c_char, c_varchar, c_ts, c_bool) "
                  "values (:id, :num, :chr, :vc, :ts, :b)");
    ins.set("id", 1).set("num", Numeric::parse("12.5")).set("chr", "价格").set("vc", "x");
    ins.set("ts", Timestamp::fromFields(2024, 3, 1, 9)).set("b", true).execute(tr);
    // An empty optional writes NULL. ts and b are not set again and keep the values of row 1.
    ins.set("id", 2).setNull("num").setNull("chr").set("vc", std::optional<std::string>{}).execute(tr);

    Statement st(att, tr, "select id, c_num as amount, c_char, c_varchar, c_ts, c_bool, id + 1 from all_types order by id");
    const auto& cols = st.columns();
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[1].name, "C_NUM");
    EXPECT_EQ(cols[1].alias, "AMOUNT");
    EXPECT_EQ(cols[1].relation, "ALL_TYPES");
    // NUMERIC(18,4) is described by its storage type with a separate count of decimals, so 12.5 is
    // held as 125000.
    EXPECT_EQ(cols[1].type, SqlType::BigInt);
    EXPECT_EQ(cols[1].scale, 4);
    EXPECT_TRUE(cols[1].nullable);
    EXPECT_EQ(cols[1].valueKind(), ValueKind::Numeric);
    EXPECT_FALSE(cols[0].nullable);
    EXPECT_EQ(cols[0].type, SqlType::Integer);
    EXPECT_EQ(cols[2].type, SqlType::Char);
    EXPECT_EQ(cols[2].length, 40u);  // ten UTF8 characters
    EXPECT_EQ(cols[3].type, SqlType::VarChar);
    EXPECT_EQ(cols[6].relation, "");
    EXPECT_EQ(st.columnIndex("c_varchar"), 3);
    EXPECT_EQ(st.columnIndex("AMOUNT"), 1);
    EXPECT_FALSE(st.findColumn("missing"));

    st.open(tr);
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.getNumeric(1).toString(), "12.5000");
    EXPECT_DOUBLE_EQ(st.getDouble(1), 12.5);
    EXPECT_THROW(st.getInt64(1), Error);  // has a fraction
    EXPECT_EQ(st.getString(1), "12.5000");
    EXPECT_EQ(st.getString(2), "价格");
    EXPECT_EQ(st.getStringView(3), "x");
    EXPECT_EQ(st.getTimestamp(4).toString(), "2024-03-01 09:00:00.0000");
    EXPECT_EQ(st.getDate(4), Date::fromYmd(2024, 3, 1));
    EXPECT_TRUE(st.getBool(5));
    EXPECT_EQ(st.get<std::int16_t>(6), 2);
    // Takes effect on the row already fetched. CHAR(10) fills 40 bytes and the two characters take
    // 6, which leaves 34 spaces.
    st.setTrimChar(false);
    EXPECT_EQ(st.getString(2), "价格" + std::string(34, ' '));
    st.setTrimChar(true);

    ASSERT_TRUE(st.fetch());
    EXPECT_TRUE(st.isNull("amount"));
    // A typed getter throws on NULL; asking for an optional type gives an empty value instead.
    EXPECT_THROW(st.getNumeric(1), Error);
    EXPECT_EQ(st.get<std::optional<Numeric>>(1), std::nullopt);
    EXPECT_TRUE(st.isNull(3));
    EXPECT_FALSE(st.fetch());
}

TEST_F(RoundTrip, MoneyStaysExact) {
    Transaction tr(att);
    Statement ins(att, tr, "insert into all_types (id, c_num) values (:id, :amount)");
    // 10000 times 0.0001 is exactly 1. A double has no exact form for 0.0001, so a detour through
    // floating point could show in the sum.
    for (int i = 1; i <= 10000; ++i) ins.set("id", i).set("amount", Numeric(1, 4)).execute(tr);
    Statement sum(att, tr, "select sum(c_num), sum(c_num) * 3, cast(sum(c_num) / 3 as numeric(18,4)) from all_types");
    sum.open(tr);
    ASSERT_TRUE(sum.fetch());
    EXPECT_EQ(sum.getNumeric(0).toString(), "1.0000");
    // Equality goes by value, not by scale: 3.0000 equals 3.
    EXPECT_EQ(sum.getNumeric(1), Numeric(3, 0));
    EXPECT_EQ(sum.getNumeric(2).toString(), "0.3333");

    // The largest amounts survive, and going past them is an error, never a wrapped value.
    Numeric big = Numeric::parse("922337203685477.5807");
    ins.set("id", 20001).set("amount", big).execute(tr);
    // With the row before, this adds up to 922337203685477.5808, one unit above what 64 bits hold
    // at scale 4.
    ins.set("id", 20002).set("amount", Numeric(1, 4)).execute(tr);
    Statement top(att, tr, "select c_num from all_types where id = 20001");
    top.open(tr);
    ASSERT_TRUE(top.fetch());
    EXPECT_EQ(top.getNumeric(0), big);
    Statement over(att, tr, "select sum(c_num) from all_types where id > 20000");
    over.open(tr);
    // Opening has to succeed; the overflow is reported by the fetch that asks for the sum.
    EXPECT_THROW(over.fetch(), Error);
}

TEST_F(RoundTrip, BlobsOver64KB) {
    // Most characters take three bytes, so a cut at a 64 KB boundary may fall inside one. Each
    // line carries the byte offset at which it starts, which makes a lost or swapped piece
    // visible.
    std::string text;
    while (text.size() < 200 * 1024) text += "库存商品进销存，第" + std::to_string(text.size()) + "行\n";
    Bytes binary;
    // 7919 is odd, so each run of 256 bytes holds every byte value once: 0, 239, 222 and so on.
    for (std::size_t i = 0; i < 150 * 1024; ++i) binary.push_back(static_cast<std::uint8_t>((i * 7919) % 256));

    Transaction tr(att);
    Statement ins(att, tr, "insert into all_types (id, c_text, c_bin) values (:id, :text, :bin)");
    ins.set("id", 1).set("text", text).set("bin", binary).execute(tr);
    ins.set("id", 2).execute(tr);  // the same values again: each run writes its own BLOBs
    tr.commit();

    Transaction rd(att);
    // octet_length is worked out by the server and checks the stored size apart from the client's
    // reading.
    Statement st(att, rd, "select c_text, c_bin, octet_length(c_text) from all_types order by id");
    st.open(rd);
    for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.getString(0), text);
        EXPECT_EQ(st.getBytes(1), binary);
        EXPECT_EQ(st.getInt64(2), static_cast<std::int64_t>(text.size()));
        EXPECT_EQ(st.getValue(0).kind(), ValueKind::Text);
        EXPECT_EQ(st.getValue(1).kind(), ValueKind::Bytes);
    }
    Statement like(att, rd, "select count(*) from all_types where c_text containing :part");
    like.set("part", "进销存").open(rd);
    ASSERT_TRUE(like.fetch());
    EXPECT_EQ(like.getInt64(0), 2);

    // A row kept past its transaction no longer reaches its BLOBs, and says so.
    Statement one(att, rd, "select c_text from all_types where id = 1");
    one.open(rd);
    ASSERT_TRUE(one.fetch());
    // The row is fetched but its BLOB has not been read yet, so getString would still need the
    // transaction that ends here.
    rd.commit();
    EXPECT_THROW(one.getString(0), Error);
}

} // namespace
} // namespace zembra::fb
