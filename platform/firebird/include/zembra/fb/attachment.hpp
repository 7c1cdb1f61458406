#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird { class IAttachment; }

namespace zembra::fb {

class Transaction;

// Where and as whom to connect. `database` is a plain file path for the embedded engine, or
// "host:path" / "host/port:path" for a Firebird server.
struct ConnectSettings {
    ConnectSettings() = default;
    ConnectSettings(std::string databasePath) : database(std::move(databasePath)) {}
    ConnectSettings(const char* databasePath) : database(databasePath) {}

    std::string database;
    std::string user = "SYSDBA";
    std::string password;
    std::string role;
    // When set, the attachment switches the database's forced writes on or off.
    std::optional<bool> forcedWrites;
};

struct CreateOptions {
    unsigned pageSize = 16384;
    std::string defaultCharset = "UTF8";
    // Off: page writes go through the system's cache, many times faster for a bulk of DDL.
    bool forcedWrites = true;
};

// What the SQL monitor is told about each statement run. A parameter whose name contains
// "password" (in any case) shows "***" instead of its value; NULL shows as "NULL".
struct MonitorParameter {
    std::string name;  // the ":name" without the colon, or "?<position>" for a "?" marker
    std::string value;
};
struct MonitorEvent {
    std::string_view sql;
    const std::vector<MonitorParameter>& parameters;
};
using StatementHook = std::function<void(const MonitorEvent&)>;

namespace detail { struct AttachmentState; }

// A connection to one database, always with connection character set UTF8.
//
// Threads: an attachment and everything made from it (transactions, statements) belong to one
// thread at a time. The model is one attachment per thread; a caller that shares one between
// threads must hold its own lock around every use.
//
// Lifetime: statements and transactions keep the attachment's state alive, so the order of
// destruction is free; once the attachment is detached they can only be destroyed.
class Attachment {
public:
    Attachment() = default;
    static Attachment attach(const ConnectSettings& settings);
    // Creates the database (failing when the file exists) and stays attached to it.
    static Attachment create(const ConnectSettings& settings, const CreateOptions& options = {});

    Attachment(Attachment&&) noexcept;
    Attachment& operator=(Attachment&&) noexcept;
    ~Attachment();

    bool attached() const noexcept;
    void detach();
    // Deletes the database file (no other attachment may be open); the object is detached after.
    void drop();

    // Runs a statement without parameters and without a result (DDL, SET GENERATOR...).
    void executeImmediate(Transaction& tr, std::string_view sql);
    // The same in a transaction of its own, committed at once.
    void executeImmediate(std::string_view sql);

    // The SQL monitor: called before each statement runs (execute, open, execute immediate).
    // An empty function switches it off.
    void setStatementHook(StatementHook hook);

    const ConnectSettings& settings() const;
    Firebird::IAttachment* raw() const;

    // Shared state, used by Transaction and Statement.
    const std::shared_ptr<detail::AttachmentState>& state() const { return state_; }

private:
    explicit Attachment(std::shared_ptr<detail::AttachmentState> state);
    std::shared_ptr<detail::AttachmentState> state_;
};

} // namespace zembra::fb
