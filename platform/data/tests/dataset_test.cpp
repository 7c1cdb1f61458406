/*
 * Tests the in-memory Dataset: its change log, editing rules, searching, sorting and filter
 * language, plus the LIKE matcher beneath the filters. The Dataset tests share a four-row goods
 * list whose rows start out unchanged, and the filter tests build their own fixtures. Expected
 * results are mostly lists of ID_ values in the order a cursor walk meets them, so they check both
 * which rows are visible and how they are sorted.
 */
#include <zembra/data/dataset.hpp>
#include <zembra/data/filter.hpp>

#include <gtest/gtest.h>

using namespace zembra::data;

namespace {

// A small goods list with the field kinds the screens filter on.
Dataset goods() {
    // Field order matters: the row state test reads QTY as original[2], the third field here.
    Dataset ds("GOODS", {
        {.name = "ID_", .type = FieldType::BigInt, .required = true, .key = true},
        {.name = "NAME_", .type = FieldType::String, .size = 100},
        {.name = "QTY", .type = FieldType::Numeric, .scale = 4},
        {.name = "QTY2", .type = FieldType::Numeric, .scale = 4},
        {.name = "BILLDATE", .type = FieldType::Date},
        {.name = "PRICE", .type = FieldType::Double},
    });
    struct R { std::int64_t id; const char* name; const char* qty; const char* qty2; const char* date; double price; };
    const R rows[] = {
        {1, "苹果", "10", "2", "2024-01-05", 3.5},
        {2, "Pear", "0", "0", "2024-02-01", 4.25},
        {3, "香蕉", "1.5", "3", "2024-03-10", 1.0},
        {4, "pearl", "7", "7", "2024-03-11", 12.0},
    };
    // Quantities and dates are given as text, so loading the rows also relies on setValue
    // converting them to the field types.
    for (const auto& r : rows) {
        ds.append();
        ds.setValue("ID_", r.id);
        ds.setValue("NAME_", r.name);
        ds.setValue("QTY", r.qty);
        ds.setValue("QTY2", r.qty2);
        ds.setValue("BILLDATE", r.date);
        ds.setValue("PRICE", r.price);
        ds.post();
    }
    // Appended rows count as inserts until the log is merged; without this, hasChanges would be
    // true at the start of each test. The cursor then goes to row 1, where the editing test
    // expects it.
    ds.mergeChangeLog();
    ds.first();
    return ds;
}

// Walks the visible rows, so filter and sort order show in the result. It leaves the cursor at the
// end, and callers must locate a row again before reading one.
std::vector<std::int64_t> ids(Dataset& ds) {
    std::vector<std::int64_t> out;
    for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.value("ID_").asInt64());
    return out;
}

} // namespace

TEST(Dataset, RowStatesTrackAppendEditDeleteAndTheirOriginals) {
    Dataset ds = goods();
    EXPECT_FALSE(ds.hasChanges());

    ASSERT_TRUE(ds.locate("ID_", Value(2)));
    ds.edit();
    ds.setValue("QTY", 5);
    ds.post();
    EXPECT_EQ(ds.currentState(), RowState::Modified);
    // Numeric takes the unscaled digits and the scale: Numeric(0, 4) is the 0 loaded for row 2,
    // and Numeric(50000, 4) is 5.0000.
    EXPECT_EQ(ds.currentRow().original[2], Value(Numeric(0, 4)));
    EXPECT_EQ(ds.value("QTY"), Value(Numeric(50000, 4)));  // 5 kept exactly at the field's scale

    // A second edit keeps the values read from the database as the original.
    ds.edit();
    ds.setValue("QTY", 6);
    ds.post();
    EXPECT_EQ(ds.currentRow().original[2], Value(Numeric(0, 4)));

    ASSERT_TRUE(ds.locate("ID_", Value(3)));
    ds.remove();
    // The removed row leaves the visible count, 4 to 3, but stays in rows() as Deleted, as the
    // state list below shows.
    EXPECT_EQ(ds.recordCount(), 3u);

    ds.append();
    ds.setValue("ID_", 9);
    ds.post();
    EXPECT_EQ(ds.currentState(), RowState::Inserted);
    ds.append();
    ds.setValue("ID_", 10);
    ds.post();
    ds.remove();  // a new row that is deleted again leaves no trace
    // The three changes are the edit of row 2, the removal of row 3 and the insert of 9; row 10
    // was added and removed within the same log.
    EXPECT_EQ(ds.changeCount(), 3u);

    std::vector<RowState> states;
    for (const Row& r : ds.rows()) states.push_back(r.state);
    EXPECT_EQ(states, (std::vector{RowState::Unchanged, RowState::Modified, RowState::Deleted, RowState::Unchanged,
                                   RowState::Inserted}));

    // Cancelling on a copy leaves the pending changes in ds, which the merge below still needs.
    Dataset undone = ds;
    undone.cancelUpdates();
    EXPECT_EQ(ids(undone), (std::vector<std::int64_t>{1, 2, 3, 4}));
    ASSERT_TRUE(undone.locate("ID_", Value(2)));
    EXPECT_EQ(undone.value("QTY"), Value(Numeric(0, 4)));

    // Merging accepts the changes: row 3 is gone for good, 9 stays, and nothing is pending.
    ds.mergeChangeLog();
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{1, 2, 4, 9}));
}

TEST(Dataset, EditingRulesRefuseWhatWouldLoseData) {
    Dataset ds = goods();
    ds.append();
    EXPECT_THROW(ds.post(), DataError);  // ID_ is required
    // The failed post left the new row in editing state, which is why moving is refused until
    // cancel drops it.
    EXPECT_THROW(ds.next(), DataError);  // cannot move away from an unsaved row
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 4u);

    EXPECT_THROW(ds.setValue("QTY", 1), DataError);  // not editing
    ds.edit();
    // A refused value does not end the edit: the NAME_ assignment below still works, and cancel
    // then undoes it.
    EXPECT_THROW(ds.setValue("QTY", "abc"), DataError);
    EXPECT_THROW(ds.setValue("NOSUCH", 1), DataError);
    ds.setValue("NAME_", "changed");
    ds.cancel();
    EXPECT_EQ(ds.value("NAME_"), Value("苹果"));
    EXPECT_FALSE(ds.hasChanges());

    // Posting an edit that changes nothing does not mark the row.
    ds.edit();
    // Text 10.0000 converts to the same scale-4 number as the stored 10, so post finds no
    // difference.
    ds.setValue("QTY", "10.0000");
    ds.post();
    EXPECT_EQ(ds.currentState(), RowState::Unchanged);
}

TEST(Dataset, LocateByOneOrSeveralFieldsWithCaseAndPartialOptions) {
    Dataset ds = goods();
    struct Case { const char* fields; std::vector<Value> values; LocateOptions options; std::int64_t found; };
    // A found value of 0 means no match, as the IDs start at 1. Without partialKey the whole value
    // must match, so pear finds row 2 and not pearl; with it both rows qualify and the first wins.
    // Field names ignore case, spaces after the semicolon are allowed, and key values are
    // converted, so 3.0 finds the integer 3.
    const Case cases[] = {
        {"NAME_", {Value("pear")}, {}, 0},
        {"NAME_", {Value("pear")}, {.caseInsensitive = true}, 2},
        {"NAME_", {Value("PEAR")}, {.caseInsensitive = true, .partialKey = true}, 2},
        {"NAME_", {Value("pearl")}, {.caseInsensitive = true}, 4},
        {"name_", {Value("香")}, {.partialKey = true}, 3},
        {"QTY; qty2", {Value(7), Value("7")}, {}, 4},
        {"QTY;QTY2", {Value(7), Value(1)}, {}, 0},
        {"ID_", {Value(3.0)}, {}, 3},
        {"BILLDATE", {Value("2024-02-01")}, {}, 2},
    };
    for (const auto& c : cases) {
        // Each case starts from the first row, so none depends on where the previous search
        // stopped.
        ds.first();
        bool ok = ds.locate(c.fields, c.values, c.options);
        EXPECT_EQ(ok, c.found != 0) << c.fields;
        if (ok) {
            EXPECT_EQ(ds.value("ID_").asInt64(), c.found) << c.fields;
        }
    }
    // Two fields with one value is an error, not a search on the first field alone.
    EXPECT_THROW(ds.locate("ID_;NAME_", std::vector<Value>{Value(1)}), DataError);

    // Locate searches only what the filter lets through.
    ds.setFilter("ID_ > 2");
    ds.setFiltered(true);
    EXPECT_FALSE(ds.locate("ID_", Value(1)));
}

TEST(Dataset, SortByFieldsWithNullsFirstAndDescendingKeys) {
    Dataset ds = goods();
    // QTY2 is left unset here, which gives the sort below its null.
    ds.append();
    ds.setValue("ID_", 5);
    ds.setValue("QTY", 7);
    ds.post();
    ds.sortBy("QTY DESC;ID_");
    // Quantities fall 10, 7, 7, 1.5, 0; rows 4 and 5 tie at 7 and ID_ puts 4 first.
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{1, 4, 5, 3, 2}));
    ds.sortBy("QTY2");
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{5, 2, 1, 3, 4}));
    // New rows go to their sorted place.
    ds.append();
    ds.setValue("ID_", 6);
    ds.setValue("QTY2", 2.5);
    ds.post();
    // Row 6 has QTY2 2.5 and lands between row 1 with 2 and row 3 with 3.
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{5, 2, 1, 6, 3, 4}));
    ds.sortBy("");
    // An empty sort text brings back the order in which the rows were added.
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_THROW(ds.sortBy("QTY sideways"), DataError);
    EXPECT_THROW(ds.sortBy("NOSUCH"), DataError);
}

// The filter texts that the screens set, against a small fixture of their fields.
TEST(DatasetFilter, TextsOfTheScreens) {
    Dataset ds("RESULT", {
        {.name = "ID_", .type = FieldType::BigInt},
        {.name = "ISTYPE", .type = FieldType::String, .size = 4},
        {.name = "ASTOCK_COUNT", .type = FieldType::Numeric, .scale = 4},
        {.name = "BILLSTATUS", .type = FieldType::SmallInt},
        {.name = "WARNTYPE", .type = FieldType::String, .size = 20},
        {.name = "QTY", .type = FieldType::Double},
        {.name = "QTY2", .type = FieldType::Double},
        {.name = "BASEGOODSID", .type = FieldType::BigInt},
        {.name = "NAME_", .type = FieldType::String, .size = 40},
        {.name = "REMARK", .type = FieldType::TextBlob},
    });
    struct R { std::int64_t id; const char* istype; const char* stock; int status; const char* warn; double q, q2;
               std::int64_t base; const char* name; const char* remark; };
    const R rows[] = {
        {1, "类", "0", 1, "应收超期", 5, 3, 1, "Apple", "红富士"},
        {2, "", "0", 0, "应付超期", 1, 1, 1, "pear", nullptr},
        {3, "", "-2.5", 2, "应收报警", 0, 4, 3, "香蕉", "进口"},
        {1670, "", "3", 1, "", 2, 2, 1670, "Apple juice", nullptr},
    };
    for (const auto& r : rows) {
        ds.append();
        ds.setValue("ID_", r.id);
        ds.setValue("ISTYPE", r.istype);
        ds.setValue("ASTOCK_COUNT", r.stock);
        ds.setValue("BILLSTATUS", r.status);
        ds.setValue("WARNTYPE", r.warn);
        ds.setValue("QTY", r.q);
        ds.setValue("QTY2", r.q2);
        ds.setValue("BASEGOODSID", r.base);
        ds.setValue("NAME_", r.name);
        // A null remark is skipped so that the field stays null, which the is null cases depend
        // on.
        if (r.remark) ds.setValue("REMARK", r.remark);
        ds.post();
    }
    ds.setFiltered(true);

    struct Case { const char* text; std::vector<std::int64_t> ids; bool noCase = false; };
    // Without noCase, text comparison respects case, so '%apple%' misses Apple and only row 3
    // matches, through its remark. Field names ignore case throughout. NOT binds more loosely than
    // IS, so "not REMARK is not null" selects the null remarks, and comparing with = null matches
    // no row.
    const Case cases[] = {
        {"istype = '类' or astock_count <> 0", {1, 3, 1670}},
        {"BILLSTATUS = 1", {1, 1670}},
        {"billstatus <> 2", {1, 2, 1670}},
        {"billstatus in (1,2)", {1, 3, 1670}},
        {"BillStatus = 0", {2}},
        {" IsChecked = 1 and BILLSTATUS = 1", {}},  // unknown field: checked below
        {"WarnType='应收超期'", {1}},
        {"WarnType like '%应收%'", {1, 3}},
        {"WarnType like '应_超期'", {1, 2}},
        {"qty > qty2", {1}},
        {"qty < qty2", {3}},
        {"Id_ <> BaseGoodsId and BaseGoodsId=1", {2}},
        {"1=1 and not (id_ in (1670, 1671)) and (id_ <> 1673)", {1, 2, 3}},
        {"1=2", {}},
        {"ASTOCK_COUNT <> 0 AND ASTOCK_COUNT <= 3", {3, 1670}},
        {"ASTOCK_COUNT >= -2.5 and ASTOCK_COUNT < 0", {3}},
        {"QTY<> 0", {1, 2, 1670}},
        {"NAME_ like '%apple%' or REMARK like '%进口%'", {3}},
        {"NAME_ like '%APPLE%'", {1, 1670}, true},
        {"name_ = 'PEAR'", {2}, true},
        {"REMARK is null", {2, 1670}},
        {"not REMARK is not null", {2, 1670}},
        {"ID_ not in (1, 2)", {3, 1670}},
        {"NAME_ not like 'A%'", {2, 3}},
        {"ID_ >= 2 AND (BILLSTATUS = 1 OR BILLSTATUS = 2)", {3, 1670}},
        {"ISTYPE = null", {}},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.text).find("IsChecked") != std::string_view::npos) {
            EXPECT_THROW(ds.setFilter(c.text), DataError);
            continue;
        }
        // Set for every case, so the flag of one case does not carry over into the next.
        ds.setFilterCaseInsensitive(c.noCase);
        ds.setFilter(c.text);
        std::vector<std::int64_t> got;
        for (ds.first(); !ds.eof(); ds.next()) got.push_back(ds.value("ID_").asInt64());
        EXPECT_EQ(got, c.ids) << c.text;
    }
    // Filtering is still switched on, but an empty text lets all four rows through.
    ds.setFilter("");
    EXPECT_EQ(ds.recordCount(), 4u);
}

TEST(DatasetFilter, MalformedTextsAreRefusedAndKeepTheOldFilter) {
    Dataset ds("T", {{.name = "A", .type = FieldType::Integer}});
    ds.setFilter("A = 1");
    // The bad texts cover missing operands, unclosed quotes and brackets, unknown operators and
    // fields, and a number too large for 64 bits.
    for (const char* bad : {"A =", "A = 'x", "(A = 1", "A = 1)", "A ~ 1", "A is 1", "A in 1", "B = 1", "A = 1 and",
                            "A = 99999999999999999999", "and A = 1", "A = - 'x'"}) {
        EXPECT_THROW(ds.setFilter(bad), DataError) << bad;
        // The old text must survive each failure, so a filter is replaced only once the new one
        // has been accepted.
        EXPECT_EQ(ds.filterText(), "A = 1");
    }
}

TEST(DatasetFilter, LikeMatchesWholeCharactersOfUtf8Text) {
    struct Case { const char* text; const char* pattern; bool match; };
    // Each Chinese character here takes three bytes in UTF-8, yet one underscore must match one
    // whole character: 应__期 fits 应收超期, while _超期 fails because two characters precede 超期. A
    // percent sign also matches nothing at all, and in the text, as in a%b, it is an ordinary
    // character.
    const Case cases[] = {
        {"应收超期", "应_超期", true}, {"应收超期", "应__期", true}, {"应收超期", "%超期", true},
        {"应收超期", "_超期", false},  {"abc", "a%c%", true},        {"abc", "%b", false},
        {"", "%", true},              {"", "_", false},             {"a%b", "a%", true},
    };
    for (const auto& c : cases) EXPECT_EQ(likeMatch(c.text, c.pattern, false), c.match) << c.text << " / " << c.pattern;
}
