/*
 * Sends datasets and deltas through their binary form in memory and compares what comes back.
 * Datasets travel as views through writeDatasets and readDatasets, while makeDelta, writeDeltas,
 * readDeltas and mergeDeltaResult take edits to a pretended server and back into the same dataset.
 * Other tests spoil bytes at fixed offsets of small streams, so a change in the layout or the
 * sample data means new offsets. The last test checks what is left out while a mask is installed.
 */
#include <zembra/data/stream.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

using namespace zembra::data;

namespace {

// The order is part of the tests: NAME_ is read as column 1 and HASPHOTO as column 12. HASPHOTO,
// with inDelta false, is the one column a delta leaves out, which turns 13 fields into 12.
std::vector<Field> everyKind() {
    return {
        {.name = "ID_", .type = FieldType::BigInt, .required = true, .key = true},
        {.name = "NAME_", .type = FieldType::String, .size = 100},
        {.name = "S", .type = FieldType::SmallInt},
        {.name = "I", .type = FieldType::Integer},
        {.name = "MONEY", .type = FieldType::Numeric, .scale = 4},
        {.name = "RATE", .type = FieldType::Double},
        {.name = "FLAG", .type = FieldType::Boolean},
        {.name = "D", .type = FieldType::Date},
        {.name = "T", .type = FieldType::Time},
        {.name = "MD_", .type = FieldType::Timestamp},
        {.name = "PHOTO", .type = FieldType::Blob},
        {.name = "REMARK", .type = FieldType::TextBlob},
        {.name = "HASPHOTO", .type = FieldType::Integer, .readOnly = true, .inDelta = false},
    };
}

// Adds one row with either ID_ alone or a value in each column, several at the ends of their
// range. MONEY at scale 4 is -9223372036854775807 units, one above the lowest 64-bit integer, and
// REMARK is longer than a 16-bit length could describe. The posted row counts as an insert until
// the change log is merged.
void fillRow(Dataset& ds, std::int64_t id, bool nulls) {
    ds.append();
    ds.setValue("ID_", id);
    if (!nulls) {
        ds.setValue("NAME_", "商品“甲”'s");
        ds.setValue("S", -32768);
        ds.setValue("I", 2147483647);
        ds.setValue("MONEY", Numeric::parse("-922337203685477.5807"));
        ds.setValue("RATE", 0.1);
        ds.setValue("FLAG", true);
        ds.setValue("D", Date::fromYmd(1, 1, 1));
        ds.setValue("T", Time::fromHms(23, 59, 59, 9999));
        ds.setValue("MD_", Timestamp::fromFields(9999, 12, 31, 23, 59, 59, 9999));
        ds.setValue("PHOTO", Bytes{0xFF, 0xD8, 0x00, 0x01});
        ds.setValue("REMARK", std::string(70000, 'x') + "备注");
        ds.setValue("HASPHOTO", 1);
    }
    ds.post();
}

// A failed ASSERT leaves this helper and not the calling test, but it keeps the loop from indexing
// rows that the second dataset lacks. Visible rows are compared, so a filter or sort order counts.
void expectSameRows(const Dataset& a, const Dataset& b) {
    ASSERT_EQ(a.fields(), b.fields());
    ASSERT_EQ(a.recordCount(), b.recordCount());
    for (std::size_t i = 0; i < a.recordCount(); ++i) EXPECT_EQ(a.visibleRow(i).values, b.visibleRow(i).values) << i;
}

} // namespace

TEST(DatasetStream, SeveralDatasetsRoundTripInTheirOrderWithEveryKindOfValue) {
    Dataset bill("Bill", everyKind());
    fillRow(bill, 1, false);
    fillRow(bill, 2, true);
    Dataset empty("BillExtra", {{.name = "ID_", .type = FieldType::BigInt}});
    Dataset detail("BillDetail", {{.name = "QTY", .type = FieldType::Numeric, .scale = 2}});
    for (const char* q : {"1.25", "0.01", "-3"}) {
        detail.append();
        detail.setValue("QTY", q);
        detail.post();
    }
    // The view is written: filtered and sorted as the dataset shows it.
    detail.setFilter("QTY > 0");
    // Together with the sort this leaves 0.01 and 1.25 in view, in that order: -3 fails the
    // filter, and 0.01 moves ahead although it was added second.
    detail.setFiltered(true);
    detail.sortBy("QTY");

    const Dataset* order[] = {&bill, &detail, &empty};
    Bytes stream = writeDatasets(order);
    std::vector<Dataset> back = readDatasets(stream);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name(), "Bill");
    EXPECT_EQ(back[1].name(), "BillDetail");
    EXPECT_EQ(back[2].name(), "BillExtra");
    expectSameRows(bill, back[0]);
    EXPECT_EQ(back[2].recordCount(), 0u);

    Dataset& d = back[1];
    ASSERT_EQ(d.recordCount(), 2u);
    d.first();
    EXPECT_EQ(d.value("QTY"), Value(Numeric(1, 2)));
    d.next();
    // 1.25 at scale 2 is held as 125 units, just as 0.01 above is Numeric(1, 2).
    EXPECT_EQ(d.value("QTY").get<Numeric>().units(), 125);

    Dataset& b = back[0];
    b.first();
    EXPECT_EQ(b.value("MONEY").get<Numeric>().toString(), "-922337203685477.5807");
    EXPECT_EQ(b.value("NAME_"), Value("商品“甲”'s"));
    EXPECT_FALSE(b.field(12).inDelta);
    EXPECT_TRUE(b.field(0).key);
    // The row was an unmerged insert when written, yet reads back as unchanged: a dataset stream
    // carries values and not row states.
    EXPECT_EQ(b.currentState(), RowState::Unchanged);
    b.next();
    for (std::size_t i = 1; i < b.fields().size(); ++i) EXPECT_TRUE(b.value(i).isNull()) << b.field(i).name;

    // Writing the read datasets again gives the same bytes.
    std::vector<const Dataset*> again;
    Dataset detailSorted = detail;  // the original view, in the same order
    for (auto& ds : back) again.push_back(&ds);
    // Position 1 takes the filtered original in place of the dataset read back; the other two
    // entries come from the data that was read. The list holds bare pointers, so back and
    // detailSorted must outlive the write.
    again[1] = &detailSorted;
    EXPECT_EQ(writeDatasets(again), stream);
}

TEST(DatasetStream, ValuesThatDoNotFitTheirFieldAreRefusedOnWriting) {
    Dataset ds("T", {{.name = "S", .type = FieldType::SmallInt}});
    // 40000 is above 32767, the largest SmallInt. Loading a row does not refuse such a value, so
    // the writer is where the mismatch comes out.
    ds.appendLoadedRow({Value(40000)});
    ds.loaded();
    EXPECT_THROW(writeDataset(ds), DataError);
}

TEST(DeltaStream, DeltaFromRowStatesRoundTripsAndItsResultMergesBack) {
    Dataset ds("Goods", everyKind());
    fillRow(ds, 1, false);
    fillRow(ds, 2, true);
    fillRow(ds, 3, false);
    // Makes the three rows the starting point. Without this they would still be inserts, and the
    // delta could not show an update or a delete.
    ds.mergeChangeLog();

    ASSERT_TRUE(ds.locate("ID_", Value(1)));
    ds.edit();
    ds.setValue("MONEY", "12.3456");
    ds.setValue("NAME_", nullptr);
    ds.post();
    ASSERT_TRUE(ds.locate("ID_", Value(3)));
    ds.remove();
    // Row 4 is posted, then edited and posted again, yet it remains a single insert in the delta.
    fillRow(ds, 4, true);
    ds.edit();
    ds.setValue("NAME_", "新商品");
    ds.post();

    Delta delta = makeDelta(ds);
    EXPECT_EQ(delta.name, "Goods");
    EXPECT_EQ(delta.fields.size(), 12u);  // HASPHOTO is not carried
    ASSERT_EQ(delta.changes.size(), 3u);
    EXPECT_EQ(delta.changes[0].kind, ChangeKind::Update);
    EXPECT_EQ(delta.changes[1].kind, ChangeKind::Delete);
    EXPECT_EQ(delta.changes[2].kind, ChangeKind::Insert);

    std::vector<Delta> deltas{delta, Delta{.name = "Empty", .fields = {}, .changes = {}}};
    std::vector<Delta> back = readDeltas(writeDeltas(deltas));
    ASSERT_EQ(back.size(), 2u);
    ASSERT_NE(findDelta(back, "goods"), nullptr);
    EXPECT_EQ(findDelta(back, "nothing"), nullptr);
    const Delta& d = back[0];
    EXPECT_EQ(d.fields, delta.fields);
    for (std::size_t i = 0; i < d.changes.size(); ++i) {
        EXPECT_EQ(d.changes[i].kind, delta.changes[i].kind);
        EXPECT_EQ(d.changes[i].rowId, delta.changes[i].rowId);
        EXPECT_EQ(d.changes[i].oldValues, delta.changes[i].oldValues);
        EXPECT_EQ(d.changes[i].newValues, delta.changes[i].newValues);
    }
    // The update knows which columns changed.
    const DeltaChange& update = d.changes[0];
    std::vector<std::string> changed;
    // Walks the columns in field order, so NAME_ comes before MONEY although MONEY was set first.
    for (std::size_t i = 0; i < d.fields.size(); ++i)
        if (update.changed(i)) changed.push_back(d.fields[i].name);
    EXPECT_EQ(changed, (std::vector<std::string>{"NAME_", "MONEY"}));
    EXPECT_EQ(update.oldValues[1], Value("商品“甲”'s"));

    // The server applied the update and the delete, stamped MD_, and refused the insert.
    Delta result = d;
    const Timestamp stamped = Timestamp::fromFields(2026, 12, 14, 9, 30);
    result.changes[0].status = ChangeStatus::Applied;
    result.changes[0].newValues[static_cast<std::size_t>(result.fieldIndex("MD_"))] = Value(stamped);
    result.changes[1].status = ChangeStatus::Applied;
    result.changes[2].status = ChangeStatus::Failed;
    result.changes[2].message = "违反唯一约束";
    std::vector<Delta> answer = readDeltas(writeDeltas(std::vector<Delta>{result}));
    EXPECT_EQ(answer[0].changes[2].message, "违反唯一约束");
    // Applied changes are settled: row 1 takes the stamped MD_ from the answer's new values and
    // becomes unchanged, and row 3 disappears. The failed insert keeps its state and still counts
    // as a change. Rows 1, 2 and 4 are left, which makes three.
    mergeDeltaResult(ds, answer[0]);

    EXPECT_EQ(ds.changeCount(), 1u);  // only the refused insert is left
    ASSERT_TRUE(ds.locate("ID_", Value(1)));
    EXPECT_EQ(ds.currentState(), RowState::Unchanged);
    EXPECT_EQ(ds.value("MD_"), Value(stamped));
    EXPECT_EQ(ds.value("MONEY"), Value(Numeric(123456, 4)));
    EXPECT_EQ(ds.rows().size(), 3u);  // the deleted row is gone
    ASSERT_TRUE(ds.locate("ID_", Value(4)));
    EXPECT_EQ(ds.currentState(), RowState::Inserted);
}

namespace {

// A valid stream of one dataset with one row, to spoil in various ways.
Bytes sampleStream() {
    // The offsets in the next test depend on these exact names and values: the one-letter names
    // and the two bytes of ab make a stream of 56 bytes.
    Dataset ds("A", {{.name = "N", .type = FieldType::String, .size = 10},
                     {.name = "D", .type = FieldType::Date}});
    ds.append();
    ds.setValue("N", "ab");
    ds.setValue("D", "2024-01-01");
    ds.post();
    return writeDataset(ds);
}

// Overwrites four bytes in the machine's own byte order. memcpy is used because offsets such as 13
// or 41 are not aligned for a 32-bit write. The caller must leave room for four bytes from at
// onwards.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

} // namespace

TEST(DatasetStream, MalformedStreamsFailWithAClearErrorAndBoundedAllocation) {
    const Bytes good = sampleStream();
    ASSERT_EQ(readDatasets(good).size(), 1u);
    // Layout of the sample: magic 0-3, count 4-7, name 8-12, field count 13-16, field "N" 17-28
    // (type 22, scale 27, flags 28), field "D" 29-40, row count 41-44, nulls 45, text length 46-49,
    // "ab" 50-51, date 52-55.
    struct Case { const char* what; std::function<void(Bytes&)> spoil; const char* message; };
    // Each case damages one spot, so the message tells which check caught it. A count of 1000
    // datasets passes the upper limit but cannot fit into 56 bytes, and so fails the second check.
    // Two columns need two bits of the null byte, which makes 0x80 a bit without a column. The
    // text length 1000 meets the 6 bytes that are left after it.
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "数据不完整"},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, "不是数据集流"},
        {"delta magic", [](Bytes& b) { b[2] = 'D'; }, "不是数据集流"},
        {"huge dataset count", [](Bytes& b) { putU32(b, 4, 0xFFFFFFFF); }, "数据集个数超过上限"},
        {"more datasets than bytes", [](Bytes& b) { putU32(b, 4, 1000); }, "数据集个数与数据长度不符"},
        {"huge name", [](Bytes& b) { putU32(b, 8, 0x7FFFFFFF); }, "数据集名过长"},
        {"huge field count", [](Bytes& b) { putU32(b, 13, 0x00FFFFFF); }, "字段个数超过上限"},
        {"unknown field type", [](Bytes& b) { b[22] = 99; }, "未知的字段类型"},
        {"bad scale", [](Bytes& b) { b[27] = 40; }, "小数位数超出范围"},
        {"unknown flag", [](Bytes& b) { b[28] = 0x80; }, "未知的字段标志"},
        {"huge row count", [](Bytes& b) { putU32(b, 41, 0xFFFFFFF0); }, "记录个数与数据长度不符"},
        {"spare null bits", [](Bytes& b) { b[45] = 0x80; }, "空值标记有多余的位"},
        {"text longer than stream", [](Bytes& b) { putU32(b, 46, 1000); }, "数据不完整"},
        {"date out of range", [](Bytes& b) { putU32(b, 52, 0x7FFFFFFF); }, "日期超出范围"},
        {"truncated", [](Bytes& b) { b.pop_back(); }, "数据不完整"},
        {"trailing bytes", [](Bytes& b) { b.push_back(0); }, "多余的数据"},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        c.spoil(bad);
        try {
            readDatasets(bad);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Every truncation of a valid stream fails cleanly.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(readDatasets(std::span(good.data(), n)), FormatError) << n;
}

TEST(DeltaStream, MalformedDeltasFailWithAClearError) {
    Dataset ds("A", {{.name = "ID_", .type = FieldType::BigInt, .key = true}});
    // Loaded, not appended, so that the edit yields an update with both an old row and a new one;
    // the offsets below count on both being there.
    ds.appendLoadedRow({Value(1)});
    ds.loaded();
    ds.edit();
    ds.setValue("ID_", 2);
    ds.post();
    const Bytes good = writeDeltas(std::vector<Delta>{makeDelta(ds)});
    ASSERT_EQ(readDeltas(good)[0].changes.size(), 1u);
    // magic 0-3, count 4-7, name 8-12, field count 13-16, field 17-30, change count 31-34,
    // kind 35, row id 36-39, status 40, message 41-44, old row 45-53, new row 54-62.
    struct Case { const char* what; std::size_t at; std::uint8_t byte; const char* message; };
    // Byte 34 is the highest byte of the change count, so 0x7F turns the one change into
    // 2130706433, far more than a stream of 63 bytes can hold.
    const Case cases[] = {
        {"dataset magic", 2, 'S', "不是修改数据流"},
        {"kind", 35, 7, "未知的修改类别"},
        {"status", 40, 9, "未知的修改状态"},
        {"change count", 34, 0x7F, "修改记录个数与数据长度不符"},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.byte;
        try {
            readDeltas(bad);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(readDeltas(std::span(good.data(), n)), FormatError) << n;
}

namespace {

// A mask that withholds by the dataset's name what a table of cases asks.
struct TableMask : AnswerMask {
    std::map<std::string, WithheldColumns> byName;
    std::optional<WithheldColumns> withheld(std::string_view name) override {
        // A name missing from the map gives nullopt, which means nothing is withheld. Otherwise a
        // copy of the entry is returned, so refilling the map later does not touch an answer
        // already given.
        auto it = byName.find(std::string(name));
        return it == byName.end() ? std::nullopt : std::optional(it->second);
    }
};

// The rows of a stream's first dataset as "ID:COST:PRICE" texts ("$": a figure, "-": NULL).
std::vector<std::string> rowsOf(const Bytes& stream) {
    auto sets = readDatasets(stream);
    std::vector<std::string> out;
    auto& d = sets.at(0);
    for (d.first(); !d.eof(); d.next()) {
        std::string row = std::to_string(d.value("ID_").asInt64());
        for (const char* c : {"COST", "PRICE"}) row += d.isNull(c) ? ":-" : ":$";
        out.push_back(row);
    }
    return out;
}

} // namespace

// While a mask is installed, every dataset written into a stream from memory withholds what the mask
// says of it by its name: columns in every row, columns in a row of a withheld kind, columns in a row
// of a withheld account (by its id, or by its code in a text column, blanks after it aside), the rows
// of a shop the reader may not act for (NULL as the main shop 2); a dataset the mask does not name,
// and any stream once the scope ends, is written whole.
TEST(DatasetStream, TheInstalledMaskWithholdsColumnsAndOtherShopsRowsByTheDatasetsName) {
    Dataset lines("LINES", {{.name = "ID_", .type = FieldType::BigInt}, {.name = "KIND", .type = FieldType::BigInt},
                            {.name = "SHOP_ID", .type = FieldType::BigInt}, {.name = "COST", .type = FieldType::Double},
                            {.name = "PRICE", .type = FieldType::Double}, {.name = "ACCOUNT_ID", .type = FieldType::BigInt},
                            {.name = "ACCOUNTCODE", .type = FieldType::String, .size = 20}});
    // Row 2 has blanks after its code, row 3 has neither account nor code, and row 4 has no shop
    // and a code that merely starts with 1243. Values that are not set stay NULL in the dataset.
    const struct {
        std::int64_t kind;
        std::optional<std::int64_t> shop;
        std::optional<std::int64_t> account;
        const char* code;
    } rows[] = {{1, 2, 115, "1243"}, {41, 2, 116, "1001  "}, {1, 7, std::nullopt, nullptr}, {41, std::nullopt, 115, "12431"}};
    std::int64_t id = 0;
    for (const auto& r : rows) {
        lines.append();
        lines.setValue("ID_", ++id);
        lines.setValue("KIND", r.kind);
        if (r.account) lines.setValue("ACCOUNT_ID", *r.account);
        if (r.code) lines.setValue("ACCOUNTCODE", std::string(r.code));
        if (r.shop) lines.setValue("SHOP_ID", *r.shop);
        lines.setValue("COST", 1.5);
        lines.setValue("PRICE", 2.5);
        lines.post();
    }
    const std::vector<std::string> whole{"1:$:$", "2:$:$", "3:$:$", "4:$:$"};
    TableMask mask;
    // shops lists the shops whose rows are sent, not those held back: with 7 just row 3 remains,
    // with 2 rows 1, 2 and 4, the last through its NULL. Kind 41 blanks PRICE in rows 2 and 4,
    // account 115 in rows 1 and 4. A numeric account column is matched by accountIds and a text
    // column by accountCodes, so the other list has no effect there. By code, 12431 is not taken
    // for 1243.
    const struct {
        const char* name;
        WithheldColumns withheld;
        std::vector<std::string> sent;
    } cases[] = {
        {"cost in every row", {.always = {"cost"}}, {"1:-:$", "2:-:$", "3:-:$", "4:-:$"}},
        {"the price of kind 41", {.ofKinds = {"PRICE"}, .kindColumn = "KIND", .kinds = {41}}, {"1:$:$", "2:$:-", "3:$:$", "4:$:-"}},
        {"the price of account 115", {.ofAccounts = {"PRICE"}, .accountColumn = "ACCOUNT_ID", .accountIds = {115}, .accountCodes = {"1001"}},
         {"1:$:-", "2:$:$", "3:$:$", "4:$:-"}},
        {"the price of the accounts 1243 and 1001 by their codes",
         {.ofAccounts = {"PRICE"}, .accountColumn = "ACCOUNTCODE", .accountIds = {116}, .accountCodes = {"1243", "1001"}},
         {"1:$:-", "2:$:-", "3:$:$", "4:$:$"}},
        {"the rows of shop 7", {.shopColumn = "SHOP_ID", .shops = {7}}, {"3:$:$"}},
        {"the rows of the main shop", {.shopColumn = "SHOP_ID", .shops = {2}}, {"1:$:$", "2:$:$", "4:$:$"}},
        {"a shop column the dataset lacks", {.shopColumn = "SRCSHOP_ID", .shops = {7}}, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mask.byName = {{"LINES", c.withheld}};
        {
            AnswerMaskScope scope(mask);
            EXPECT_EQ(rowsOf(writeDataset(lines)), c.sent);
            // The map is changed while the scope is active: the mask is asked anew for this write,
            // so the stream goes by the new entry.
            mask.byName = {{"OTHER", c.withheld}};
            EXPECT_EQ(rowsOf(writeDataset(lines)), whole) << "a dataset the mask does not name";
        }
        // Names LINES again, so that a whole answer here comes from the end of the scope and not
        // from a map that lacks the dataset.
        mask.byName = {{"LINES", c.withheld}};
        EXPECT_EQ(rowsOf(writeDataset(lines)), whole) << "after the scope";
    }
}
