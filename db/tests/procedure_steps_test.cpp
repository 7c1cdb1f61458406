// Which step holds a database routine's current text. Steps are append-only, so a procedure or
// function that changes is written whole again by a later step, and the newest one wins.
// docs/database.md lists every routine with the step that holds its current text and the steps
// whose text it replaced; this test writes that list between its two marker lines and fails while
// the checked-in one differs (ZEMBRA_WRITE_PROCEDURES=1 writes it anew). A step that rewrites a
// routine names, in a comment, the step whose text it replaces: a rewrite made from an older text
// than the newest would silently undo the change in between, and the name shows it.
#include "zembra/db/steps.hpp"
#include "zembra/testing/CheckedInText.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace zembra::db {
namespace {

// Steps up to this one were written before a rewrite named what it replaces.
constexpr int kLastStepWithoutTheName = 275;

const char* const kBegin = "<!-- routines: written by ProcedureSteps.TheDatabaseGuideNamesEachRoutinesCurrentStep -->";
const char* const kEnd = "<!-- end of routines -->";

std::string Number(int step) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", step);
    return text;
}

// The routines a step defines (CREATE, CREATE OR ALTER, RECREATE or ALTER of a procedure or a
// function), upper-case, each once.
std::vector<std::string> RoutinesOf(const std::string& script) {
    static const std::regex definition(R"((^|\n)[ \t]*(CREATE[ \t]+OR[ \t]+ALTER|RECREATE|CREATE|ALTER)[ \t]+(PROCEDURE|FUNCTION)[ \t]+"?([A-Za-z0-9_$]+))",
                                       std::regex::icase);
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), definition); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[4].str();
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// The text of a step's comments ("-- ..." lines and /* ... */ blocks).
std::string CommentsOf(const std::string& script) {
    static const std::regex comment(R"(--[^\n]*|/\*[\s\S]*?\*/)");
    std::string text;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), comment); it != std::sregex_iterator(); ++it) text += it->str() + "\n";
    return text;
}

// Routine -> the steps that define it, in order.
std::map<std::string, std::vector<int>> StepsOfEachRoutine() {
    std::map<std::string, std::vector<int>> steps;
    for (const auto& step : builtInSteps())
        for (const auto& name : RoutinesOf(step.script)) steps[name].push_back(step.number);
    return steps;
}

TEST(ProcedureSteps, ARewriteNamesTheStepWhoseTextItReplaces) {
    std::map<std::string, int> newest;
    int checked = 0;
    for (const auto& step : builtInSteps()) {
        const std::string comments = CommentsOf(step.script);
        for (const auto& name : RoutinesOf(step.script)) {
            const auto before = newest.find(name);
            if (before != newest.end() && step.number > kLastStepWithoutTheName) {
                ++checked;
                EXPECT_NE(comments.find(Number(before->second)), std::string::npos)
                    << "step " << Number(step.number) << " (" << step.name << ") rewrites " << name << " but names no step "
                    << Number(before->second) << ", whose text it replaces: start from that text and say so in a comment";
            }
            newest[name] = step.number;
        }
    }
    RecordProperty("rewrites_checked", checked);
}

TEST(ProcedureSteps, TheDatabaseGuideNamesEachRoutinesCurrentStep) {
    const auto steps = StepsOfEachRoutine();
    ASSERT_GT(steps.size(), 100u);  // the posting, report and service procedures
    ASSERT_TRUE(steps.count("P_AUDITBILL_EX"));
    std::ostringstream list;
    list << kBegin << "\n\n| routine | current text in step | earlier texts in steps |\n|---|---|---|\n";
    for (const auto& [name, numbers] : steps) {
        list << "| `" << name << "` | " << Number(numbers.back()) << " | ";
        for (std::size_t i = 0; i + 1 < numbers.size(); ++i) list << (i ? ", " : "") << Number(numbers[i]);
        list << " |\n";
    }
    list << "\n" << kEnd;

    const std::filesystem::path file = std::filesystem::path(zembra::testing::TestPath("Docs")) / "database.md";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const auto begin = guide.find(kBegin), end = guide.find(kEnd);
    ASSERT_NE(begin, std::string::npos) << file << " lacks the line " << kBegin;
    ASSERT_NE(end, std::string::npos) << file << " lacks the line " << kEnd;
    const std::string checkedIn = guide.substr(begin, end + std::string(kEnd).size() - begin);
    if (std::getenv("ZEMBRA_WRITE_PROCEDURES")) {
        std::ofstream(file, std::ios::binary) << guide.substr(0, begin) << list.str() << guide.substr(end + std::string(kEnd).size());
        return;
    }
    zembra::testing::ExpectCheckedInText(checkedIn, list.str(), file.string() + "'s list of routines", "the steps",
                                         "ZEMBRA_WRITE_PROCEDURES=1 build/db/tests/zembra_db_tests --gtest_filter='ProcedureSteps.*'");
}

} // namespace
} // namespace zembra::db
