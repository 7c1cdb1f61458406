#pragma once

#include "zembra/fb/attachment.hpp"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::db {

// A numbered database step: the script db/steps/NNNN_<name>.sql.
struct Step {
    int number = 0;
    std::string name;
    std::string script;
};

// The steps built into the program from db/steps, in order.
const std::vector<Step>& builtInSteps();
// The demo data scripts built in from db/demo, in file-name order.
const std::vector<Step>& demoScripts();

// Reads the NNNN_<name>.sql files of a folder, in number order.
std::vector<Step> loadSteps(const std::filesystem::path& folder);
// Splits "0012_goods.sql" into 12 and "goods"; throws std::invalid_argument for another form.
Step stepFromFileName(const std::string& fileName, std::string script);

// A step that failed: which step, which statement (and its line), and the engine's message.
class StepError : public std::runtime_error {
public:
    StepError(const Step& step, int line, std::string statement, std::string engineMessage);

    int stepNumber() const noexcept { return stepNumber_; }
    const std::string& stepName() const noexcept { return stepName_; }
    int line() const noexcept { return line_; }
    const std::string& statement() const noexcept { return statement_; }
    const std::string& engineMessage() const noexcept { return engineMessage_; }

private:
    int stepNumber_;
    std::string stepName_;
    int line_;
    std::string statement_;
    std::string engineMessage_;
};

// The step the database has reached: the highest step recorded in DB_STEP, 0 for a database
// that has none (or no DB_STEP table yet).
int stepReached(fb::Attachment& db);

struct UpgradeResult {
    int from = 0;
    int to = 0;
    std::vector<int> applied;
};

// Applies, in order, every step numbered above the one reached. Each step runs in its own
// transaction together with its DB_STEP row, so a step that fails leaves the database at the
// step before and throws StepError. Firebird runs DDL at commit: a step cannot fill a table that
// it creates itself, so seed rows go into a later step than their table.
// The steps must have distinct numbers above 0, in ascending order.
UpgradeResult applySteps(fb::Attachment& db, std::span<const Step> steps);

// Runs a script (demo data) in one transaction, without recording a step.
void runScript(fb::Attachment& db, const Step& script);

// Creates a new account-set database (page size 16384, character set UTF8) with every step, and
// the demo data when asked; the database is left detached.
void createDatabase(const std::string& path, std::span<const Step> steps, bool withDemo = false);
void createDatabase(const std::string& path, bool withDemo = false);

} // namespace zembra::db
