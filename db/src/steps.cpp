/*
 * Brings account-set databases up to date by running numbered SQL scripts and recording each in
 * DB_STEP. applySteps compares the steps with the highest recorded number and runs the later ones
 * through runStatements, which splits a script and executes its statements in the caller's
 * transaction. The callers commit, and engine errors from statements or commits are rethrown as
 * StepError. createDatabase strings these parts together for a new file.
 */
#include "zembra/db/steps.hpp"
#include "zembra/db/script.hpp"

#include "zembra/fb/error.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace zembra::db {

namespace {

constexpr const char* kStepTableDdl =
    "CREATE TABLE DB_STEP ("
    " STEP_NO INTEGER NOT NULL PRIMARY KEY,"
    " STEP_NAME VARCHAR(100) NOT NULL,"
    " APPLIED_AT TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL)";

bool hasStepTable(fb::Attachment& db) {
    fb::Transaction tr(db, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(db, tr, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DB_STEP'");
    st.open(tr);
    return st.fetch();
}

// The table must be in place before the first step's transaction starts, as that transaction
// inserts into it.
void ensureStepTable(fb::Attachment& db) {
    if (!hasStepTable(db)) db.executeImmediate(kStepTableDdl);
}

// Transaction control inside a step would break the step's own transaction.
void refuseTransactionControl(const Step& step, const ScriptStatement& s) {
    static const std::regex control(R"(^(COMMIT|ROLLBACK|SET\s+TRANSACTION)\b.*)", std::regex::icase);
    if (std::regex_match(s.sql, control))
        throw StepError(step, s.line, s.sql, "a step runs in a transaction of its own; it may not end or start one");
}

std::string describe(const Step& step) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", step.number);
    return std::string("step ") + number + " (" + step.name + ")";
}

// Leaves the commit to the caller. The whole script is split before anything runs, so an unclosed
// string or comment stops it before its first statement.
void runStatements(fb::Attachment& db, fb::Transaction& tr, const Step& step) {
    std::vector<ScriptStatement> statements;
    try {
        statements = splitScript(step.script);
    } catch (const std::invalid_argument& e) {
        throw StepError(step, 0, "", e.what());
    }
    for (const ScriptStatement& s : statements) {
        refuseTransactionControl(step, s);
        try {
            db.executeImmediate(tr, s.sql);
        } catch (const fb::Error& e) {
            throw StepError(step, s.line, s.sql, e.what());
        }
    }
}

std::string readFile(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as they are in the file, with no line-end conversion.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// The base class is initialised before the members, so the message is put together while statement
// and engineMessage still hold their text; the moves come afterwards.
StepError::StepError(const Step& step, int line, std::string statement, std::string engineMessage)
    : std::runtime_error(describe(step) + " failed" + (line > 0 ? " at line " + std::to_string(line) : std::string()) +
                         (statement.empty() ? std::string() : ":\n" + statement) + "\n" + engineMessage),
      stepNumber_(step.number), stepName_(step.name), line_(line), statement_(std::move(statement)),
      engineMessage_(std::move(engineMessage)) {}

Step stepFromFileName(const std::string& fileName, std::string script) {
    static const std::regex form(R"(^(\d{4})_([A-Za-z0-9_]+)\.sql$)");
    std::smatch m;
    if (!std::regex_match(fileName, m, form))
        throw std::invalid_argument("\"" + fileName + "\" is not named NNNN_<name>.sql");
    return Step{std::stoi(m[1].str()), m[2].str(), std::move(script)};
}

std::vector<Step> loadSteps(const std::filesystem::path& folder) {
    std::vector<Step> steps;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Other files are passed over, but a .sql file with a wrong name makes the whole load
        // throw.
        if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
        steps.push_back(stepFromFileName(entry.path().filename().string(), readFile(entry.path())));
    }
    // A folder is listed in no set order, and applySteps demands rising numbers.
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.number < b.number; });
    return steps;
}

int stepReached(fb::Attachment& db) {
    if (!hasStepTable(db)) return 0;
    fb::Transaction tr(db, fb::TransactionOptions::readOnlySnapshot());
    fb::Statement st(db, tr, "SELECT COALESCE(MAX(STEP_NO), 0) FROM DB_STEP");
    st.open(tr);
    // An aggregate without GROUP BY gives one row even for an empty table, where COALESCE turns
    // the null into 0, so the result of fetch needs no check.
    st.fetch();
    return static_cast<int>(st.getInt64(0));
}

UpgradeResult applySteps(fb::Attachment& db, std::span<const Step> steps) {
    // The whole list is checked before the database is touched. Gaps are fine: 1, 2, 5 passes,
    // while 1, 3, 3 is refused.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].number <= 0 || (i > 0 && steps[i].number <= steps[i - 1].number))
            throw std::invalid_argument(describe(steps[i]) + " is out of order: step numbers must rise from 1");
    }
    ensureStepTable(db);
    UpgradeResult result;
    result.from = result.to = stepReached(db);
    for (const Step& step : steps) {
        // Only the highest number counts. With 12 reached, steps 13 and 14 run, but a step 11
        // added later would be skipped.
        if (step.number <= result.to) continue;
        fb::Transaction tr(db);
        runStatements(db, tr, step);
        // Recorded in the step's own transaction, so the script's changes and its row are
        // committed together or not at all.
        fb::Statement record(db, tr, "INSERT INTO DB_STEP (STEP_NO, STEP_NAME) VALUES (:no, :name)");
        record.set("no", step.number).set("name", step.name);
        record.execute(tr);
        try {
            tr.commit();
        } catch (const fb::Error& e) {
            // DDL is carried out at commit, so its errors surface here.
            throw StepError(step, 0, "", e.what());
        }
        // Moved forward only after the commit has succeeded.
        result.to = step.number;
        result.applied.push_back(step.number);
    }
    return result;
}

// Nothing is recorded, so a second call runs the same script again.
void runScript(fb::Attachment& db, const Step& script) {
    fb::Transaction tr(db);
    runStatements(db, tr, script);
    try {
        tr.commit();
    } catch (const fb::Error& e) {
        throw StepError(script, 0, "", e.what());
    }
}

void createDatabase(const std::string& path, std::span<const Step> steps, bool withDemo) {
    // The steps run with forced writes off: their DDL is many times faster through the system's
    // cache. The finished account set is switched to forced writes for its daily work.
    fb::Attachment db = fb::Attachment::create(path, fb::CreateOptions{.forcedWrites = false});
    try {
        // The demo scripts come after all steps, since they fill tables that must already be
        // committed.
        applySteps(db, steps);
        if (withDemo)
            for (const Step& s : demoScripts()) runScript(db, s);
    } catch (...) {
        // A half-made account set is of no use: take it away again.
        try { db.drop(); } catch (const fb::Error&) {}
        // Passes on the first error; one from drop is swallowed above so that it cannot hide the
        // cause.
        throw;
    }
    db.detach();
    fb::ConnectSettings settings(path);
    settings.forcedWrites = true;
    // This attachment serves only to switch the setting and is closed at once.
    fb::Attachment::attach(settings).detach();
}

void createDatabase(const std::string& path, bool withDemo) { createDatabase(path, builtInSteps(), withDemo); }

} // namespace zembra::db
