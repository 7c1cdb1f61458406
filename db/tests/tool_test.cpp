/*
 * Runs the database tool as a child process and checks its exit status and what it prints. The
 * test takes one database from creation to a refused second creation, and another from step 0
 * through an upgrade, both in the fixture's folder.
 */
#include "zembra/db/steps.hpp"
#include "zembra/db/temp_database.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include "zembra/testing/TestPaths.hpp"

namespace zembra::db {
namespace {

struct ToolRun {
    int status;
    std::string output;
};

// The shell parses args, so callers put paths in single quotes. Error output is merged in, which
// lets the test find "exists" in a refusal.
ToolRun tool(const std::string& args) {
    std::string command = std::string(zembra::testing::TestPath("DbTool")) + " " + args + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    // release() gives up the stream first, otherwise the unique_ptr would close it a second time.
    // -1 lies outside the exit codes 0 to 255.
    int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Tool, CreatesUpgradesAndTellsTheStep) {
    TempDatabase temp(TempDatabase::Options{.steps = false});
    const std::string last = std::to_string(builtInSteps().back().number);
    const std::string made = "'" + (temp.folder() / "Demo.QDB").string() + "'";

    ToolRun created = tool("create --demo " + made);
    EXPECT_EQ(created.status, 0) << created.output;
    ToolRun step = tool("step " + made);
    EXPECT_EQ(step.status, 0);
    EXPECT_EQ(step.output, last + "\n");
    ToolRun again = tool("create " + made);
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.output.find("exists"), std::string::npos) << again.output;

    // An empty database is brought up to the last step.
    const std::string empty = "'" + temp.path() + "'";
    EXPECT_EQ(tool("step " + empty).output, "0\n");
    ToolRun upgraded = tool("upgrade " + empty);
    EXPECT_EQ(upgraded.status, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("from step 0 to step " + last), std::string::npos) << upgraded.output;
    EXPECT_EQ(tool("step " + empty).output, last + "\n");

    // A missing command or path exits with exactly 2; for a missing database any nonzero status
    // will do.
    EXPECT_EQ(tool("").status, 2);
    EXPECT_EQ(tool("step").status, 2);
    EXPECT_NE(tool("step '" + (temp.folder() / "missing.QDB").string() + "'").status, 0);
}

} // namespace
} // namespace zembra::db
