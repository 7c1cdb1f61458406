// The till's commands: everything the cashier does on the till screen is one of them, run by its key
// (the key table) or by its caption, each time as a fresh run on the bill controller. The commands are
// rows of data (caption, class, when they may run, whether a key may be bound); each row's behaviour
// is one function.
#pragma once

#include "kv/client/Params.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kv::retail {

namespace bill {
class TkvRetailController;
}
class TkvRetailCommand;

// When a command may run.
enum class TkvCommandGate {
    Always,
    Editing,            // the bill may still be changed
    RetailReturnRight,  // the user's option "允许零售退货"
    DetailHasRows,      // the bill has lines
    SequenceOn,         // serial numbers are on (the command is registered only then)
};

struct TkvRetailCommandRow {
    const char* Caption;
    const char* ClassName;
    TkvCommandGate Gate;
    bool Bindable;                // offered for a key in the set-up dialog
    const char* DefaultShortcut;  // shown as a suggestion only; keys come from the key table file
    bool (*Execute)(TkvRetailCommand& command, const kv::client::TkvParams* params);
};

// The 25 commands in their registration order.
const std::vector<TkvRetailCommandRow>& RetailCommandRows();

// One run of a command.
class TkvRetailCommand {
public:
    TkvRetailCommand(bill::TkvRetailController& controller, const TkvRetailCommandRow& row) : controller_(controller), row_(row) {}
    bill::TkvRetailController& Controller() const { return controller_; }
    const TkvRetailCommandRow& Row() const { return row_; }
    QString Caption() const { return QString::fromUtf8(row_.Caption); }
    bool CanExecute() const;
    bool Execute(const kv::client::TkvParams* params) { return row_.Execute(*this, params); }

    // Empties the till's input line.
    void ClearInput() const;
    // The input dialog "输入窗口" with the prompt; the text (trimmed) on Enter when `check` accepts it,
    // nothing on Esc.
    std::optional<QString> AskInput(const QString& prompt, std::function<bool(const QString&)> check = {}) const;

private:
    bill::TkvRetailController& controller_;
    const TkvRetailCommandRow& row_;
};

// The first parameter's value as text (the screen passes the typed value as "Param1"); nothing
// without parameters.
std::optional<QString> FirstParam(const kv::client::TkvParams* params);

} // namespace kv::retail
