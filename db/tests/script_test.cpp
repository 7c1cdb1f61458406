/*
 * Checks how splitScript cuts an SQL script into statements with their starting lines, and that it
 * throws when a quote or block comment is left open.
 */
#include "zembra/db/script.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zembra::db {
namespace {

TEST(SplitScript, StatementsTerminatorsCommentsAndLines) {
    const char* script =
        "-- a heading comment; with a semicolon\n"
        "CREATE TABLE A (X VARCHAR(10) DEFAULT 'a;b');\n"
        "\n"
        "/* block; comment */ INSERT INTO A VALUES ('it''s; fine');\n"
        "INSERT INTO A VALUES (\"weird;name\"); INSERT INTO A VALUES ('中文；');\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P AS\n"
        "BEGIN\n"
        "  INSERT INTO A VALUES ('x'); -- inside the body\n"
        "END^\n"
        "set term ; ^\n"
        "  ;;\n"
        "SET TERM !! ;\n"
        "EXECUTE BLOCK AS BEGIN END!!\n"
        "SET TERM ;!!\n"
        "COMMENT ON TABLE A IS 'last'";
    std::vector<ScriptStatement> got = splitScript(script);
    struct Expected {
        const char* sql;
        int line;
    };
    const Expected expected[] = {
        {"CREATE TABLE A (X VARCHAR(10) DEFAULT 'a;b')", 2},
        {"INSERT INTO A VALUES ('it''s; fine')", 4},
        {"INSERT INTO A VALUES (\"weird;name\")", 5},
        {"INSERT INTO A VALUES ('中文；')", 5},
        {"CREATE PROCEDURE P AS\nBEGIN\n  INSERT INTO A VALUES ('x'); -- inside the body\nEND", 7},
        {"EXECUTE BLOCK AS BEGIN END", 14},
        {"COMMENT ON TABLE A IS 'last'", 16},
    };
    // Must stop the test on a mismatch, because the loop indexes expected by got's size.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sql, expected[i].sql) << i;
        EXPECT_EQ(got[i].line, expected[i].line) << i;
    }
}

TEST(SplitScript, UnclosedTextIsAnError) {
    // The semicolons in the first and third inputs fall inside the open quote, so they end
    // nothing.
    for (const char* bad : {"INSERT INTO A VALUES ('open;\n", "SELECT 1 /* open", "SELECT \"open FROM X;"})
        EXPECT_THROW(splitScript(bad), std::invalid_argument) << bad;
    EXPECT_TRUE(splitScript("  -- nothing\n/* at all */ ").empty());
}

} // namespace
} // namespace zembra::db
