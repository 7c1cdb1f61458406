/*
 * Runs lists of numbered SQL steps against throwaway Firebird databases and checks what gets
 * applied, what is recorded and what remains after a failure. All tests but the last start from an
 * empty database and bring their own steps or step files; the last looks at the built-in ones.
 * Results are read back through scalar(), which opens a new transaction per query and so sees what
 * applySteps has committed. Within a test the order counts, as later checks build on the step
 * reached before.
 */
#include "zembra/db/steps.hpp"
#include "zembra/db/temp_database.hpp"

#include "zembra/fb/fb.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zembra::db {
namespace {

// The query must give a row, which an ungrouped count(*) does even on an empty table. EXPECT_TRUE
// is used because gtest's fatal assertions need a function returning void.
std::int64_t scalar(fb::Attachment& att, const std::string& sql) {
    fb::Transaction tr(att);
    fb::Statement st(att, tr, sql);
    st.open(tr);
    EXPECT_TRUE(st.fetch()) << sql;
    return st.getInt64(0);
}

// Firebird stores unquoted names in capitals, so pass "STOCK"; "stock" would count 0 even when the
// table is there.
bool relationExists(fb::Attachment& att, const std::string& name) {
    return scalar(att, "select count(*) from rdb$relations where rdb$relation_name = '" + name + "'") == 1;
}

// The gap from 2 to 5 keeps a step's number apart from its position. The seed has a full-width
// semicolon inside a literal and the procedure has plain ones in its body, so a script must be
// split by the terminator in force.
const std::vector<Step> kSteps = {
    {1, "shops", "CREATE TABLE SHOP (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL);\n"},
    {2, "shop_seed", "INSERT INTO SHOP VALUES (1, '总店');\nINSERT INTO SHOP VALUES (2, '分店；一');\n"},
    {5, "shop_count",
     "SET TERM ^ ;\n"
     "CREATE PROCEDURE P_SHOP_COUNT RETURNS (N INTEGER) AS\n"
     "BEGIN\n"
     "  SELECT COUNT(*) FROM SHOP INTO :N;\n"
     "  SUSPEND;\n"
     "END^\n"
     "SET TERM ; ^\n"},
};

TEST(Steps, AFreshDatabaseGetsEveryStepAnOlderOneOnlyTheMissing) {
    TempDatabase temp(TempDatabase::Options{.steps = false});
    fb::Attachment att = temp.attach();
    EXPECT_EQ(stepReached(att), 0);

    // Steps 1 and 2 alone give the older database that the next call upgrades.
    UpgradeResult first = applySteps(att, std::span(kSteps).first(2));
    EXPECT_EQ(first.from, 0);
    EXPECT_EQ(first.to, 2);
    EXPECT_EQ(first.applied, (std::vector<int>{1, 2}));
    EXPECT_EQ(scalar(att, "select count(*) from shop"), 2);

    // The whole list is passed, yet 1 and 2 are skipped because 2 is already reached. A second run
    // of the seed would hit the primary key of SHOP.
    UpgradeResult second = applySteps(att, kSteps);
    EXPECT_EQ(second.from, 2);
    EXPECT_EQ(second.applied, (std::vector<int>{5}));
    EXPECT_EQ(stepReached(att), 5);
    EXPECT_EQ(scalar(att, "select count(*) from shop"), 2);  // the seed ran once
    EXPECT_EQ(scalar(att, "select n from p_shop_count"), 2);

    EXPECT_TRUE(applySteps(att, kSteps).applied.empty());
    fb::Transaction tr(att);
    fb::Statement rec(att, tr, "select step_no, step_name, applied_at from db_step order by step_no");
    rec.open(tr);
    std::vector<std::string> names;
    while (rec.fetch()) {
        names.push_back(rec.getString(1));
        EXPECT_FALSE(rec.isNull(2));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"shops", "shop_seed", "shop_count"}));
}

TEST(Steps, AFailingStepLeavesTheDatabaseAtTheStepBefore) {
    TempDatabase temp(TempDatabase::Options{.steps = false});
    fb::Attachment att = temp.attach();
    applySteps(att, kSteps);

    struct Case {
        Step step;
        int line;        // of the failing statement, 0 when the commit failed
        const char* in;  // part of the reported statement
    };
    const Case cases[] = {
        // DDL that went through is undone with the step.
        {{6, "broken", "CREATE TABLE STOCK (ID BIGINT);\nALTER TABLE SHOP ADD CITY VARCHAR(20);\n\nINSERT INTO NOWHERE VALUES (1);\n"},
         4, "NOWHERE"},
        {{6, "dup", "CREATE TABLE STOCK (ID BIGINT);\nINSERT INTO SHOP VALUES (1, 'again');\n"}, 2, "'again'"},
        {{6, "commits", "CREATE TABLE STOCK (ID BIGINT);\nCOMMIT;\n"}, 2, "COMMIT"},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = kSteps;
        steps.push_back(c.step);
        // Valid by itself, so a missing LATER shows that the run stopped at step 6.
        steps.push_back({7, "after", "CREATE TABLE LATER (ID BIGINT);"});
        try {
            applySteps(att, steps);
            ADD_FAILURE() << c.step.name << " did not fail";
        } catch (const StepError& e) {
            EXPECT_EQ(e.stepNumber(), 6) << c.step.name;
            EXPECT_EQ(e.stepName(), c.step.name);
            EXPECT_EQ(e.line(), c.line) << c.step.name;
            EXPECT_NE(e.statement().find(c.in), std::string::npos) << e.what();
            EXPECT_FALSE(e.engineMessage().empty());
            EXPECT_NE(std::string(e.what()).find("step 0006"), std::string::npos) << e.what();
        }
        // Back at 5 after each case, which lets the next one use number 6 on the same attachment.
        EXPECT_EQ(stepReached(att), 5) << c.step.name;
        EXPECT_FALSE(relationExists(att, "STOCK")) << c.step.name;
        EXPECT_FALSE(relationExists(att, "LATER")) << c.step.name;
        // ID and NAME; a count of 3 would mean that the added CITY outlived the failed step.
        EXPECT_EQ(scalar(att, "select count(*) from rdb$relation_fields where rdb$relation_name = 'SHOP'"), 2);
        EXPECT_EQ(scalar(att, "select count(*) from shop"), 2);
    }

    // Step 2 ahead of step 1 is refused although both are long applied here.
    std::vector<Step> unordered = {kSteps[1], kSteps[0]};
    EXPECT_THROW(applySteps(att, unordered), std::invalid_argument);
}

TEST(Steps, ACreationThatFailsLeavesNoDatabaseBehind) {
    TempDatabase temp(TempDatabase::Options{.steps = false});
    const std::string path = (temp.folder() / "Half.QDB").string();
    std::vector<Step> steps = kSteps;
    steps.push_back({6, "broken", "CREATE TABLE X (ID BIGINT);\nINSERT INTO NOWHERE VALUES (1);\n"});
    // Steps 1 to 5 are sound, so the failure comes late; the file must still be gone, and the same
    // path is free for the next call.
    EXPECT_THROW(createDatabase(path, steps), StepError);
    EXPECT_FALSE(std::filesystem::exists(path));

    createDatabase(path, kSteps);
    fb::Attachment att = fb::Attachment::attach(path);
    EXPECT_EQ(stepReached(att), 5);
    EXPECT_THROW(createDatabase(path, kSteps), fb::Error);  // never over an existing one
    EXPECT_EQ(scalar(att, "select count(*) from shop"), 2);
}

TEST(Steps, ReadFromAFolderByNumber) {
    TempDatabase temp(TempDatabase::Options{.steps = false});
    auto folder = temp.folder() / "steps";
    std::filesystem::create_directory(folder);
    // Written with 10 ahead of 2, so the checks below show sorting by number, the leading zeros
    // dropped and notes.txt passed over.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"0010_later.sql", "CREATE TABLE B (ID INTEGER);"},
             {"0002_first.sql", "CREATE TABLE A (ID INTEGER);"},
             {"notes.txt", "not a step"}}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // loadSteps reads it.
        std::ofstream(folder / file) << text;
    }
    std::vector<Step> steps = loadSteps(folder);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].number, 2);
    EXPECT_EQ(steps[0].name, "first");
    EXPECT_EQ(steps[1].number, 10);
    EXPECT_EQ(steps[1].script, "CREATE TABLE B (ID INTEGER);");

    // Unlike notes.txt, this .sql file is not passed over: it makes the whole load throw.
    std::ofstream(folder / "12_bad.sql") << "";
    EXPECT_THROW(loadSteps(folder), std::invalid_argument);
}

TEST(Steps, TheBuiltInStepsMakeAnAccountSet) {
    const std::vector<Step>& steps = builtInSteps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().number, 1);
    EXPECT_EQ(steps.front().name, "kestrel_id");

    TempDatabase temp;
    fb::Attachment att = temp.attach();
    EXPECT_EQ(stepReached(att), steps.back().number);
    // gen_id returns the value after the increment, so a second call with 10 gives a + 10.
    // rdb$database has one row, hence one increment per query.
    std::int64_t a = scalar(att, "select gen_id(gen_kestrel_id, 1) from rdb$database");
    std::int64_t b = scalar(att, "select gen_id(gen_kestrel_id, 10) from rdb$database");
    EXPECT_EQ(b, a + 10);
    EXPECT_EQ(scalar(att, "select mon$page_size from mon$database"), 16384);
    EXPECT_EQ(scalar(att, "select count(*) from rdb$database where rdb$character_set_name = 'UTF8'"), 1);

    // The folder goes away with the fixture.
    std::filesystem::path folder = temp.folder();
    {
        // The path is copied out because the closing brace destroys the fixture, and its
        // destructor removes the folder.
        TempDatabase other;
        folder = other.folder();
        EXPECT_TRUE(std::filesystem::exists(other.path()));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace zembra::db
