// Messages and questions of the client. Every one passes one hook: the program shows a message box,
// a test reads the text and gives the answer.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace kv::client {

enum class TkvMessageKind { Tip, Error, Information, Question, QuestionWithCancel };
enum class TkvAnswer { Ok, Yes, No, Cancel };

struct TkvMessage {
    TkvMessageKind kind = TkvMessageKind::Tip;
    QString caption;
    QString text;
};

using TkvMessageHook = std::function<TkvAnswer(const TkvMessage&)>;

// Replaces the hook (an empty one restores the message boxes); returns the one it replaces.
TkvMessageHook SetMessageHook(TkvMessageHook hook);

// A message with one OK button, captioned "提示".
void ShowTip(const QString& text);
// An error message, captioned "错误".
void ShowError(const QString& text);
// A message with one OK button and the given caption.
void ShowInformation(const QString& text, const QString& caption);
// A yes/no question; true on yes.
bool Ask(const QString& text, const QString& caption = QStringLiteral("确认"));
// A yes/no/cancel question; true on yes (no and cancel both give false).
bool AskWithCancel(const QString& text, const QString& caption = QStringLiteral("确认"));
// A yes/no/cancel question that tells the three answers apart.
TkvAnswer AskYesNoCancel(const QString& text, const QString& caption = QStringLiteral("确认"));
// Asks where to write a file (a save dialog starting at `suggested`); empty when the clerk cancels.
// A hook (tests) answers in its place; returns the hook it replaces.
using TkvSaveFileHook = std::function<QString(const QString& caption, const QString& suggested, const QString& filter)>;
TkvSaveFileHook SetSaveFileHook(TkvSaveFileHook hook);
QString AskSaveFileName(const QString& caption, const QString& suggested, const QString& filter);
// Asks which file to read (an open dialog starting at `folder`); empty when the clerk cancels. A
// hook (tests) answers in its place; returns the hook it replaces.
using TkvOpenFileHook = std::function<QString(const QString& caption, const QString& folder, const QString& filter)>;
TkvOpenFileHook SetOpenFileHook(TkvOpenFileHook hook);
QString AskOpenFileName(const QString& caption, const QString& folder, const QString& filter);
// Ends a command after its message has been shown: callers pass it on without a further message.
class TkvSilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "silent abort"; }
};

// The text of an exception as the clerk reads it.
QString GetErrorMessage(const std::exception& e);

// The wait cursor while remote work runs; calls nest.
void BeginWait();
void EndWait();
class TkvWaitCursor {
public:
    TkvWaitCursor() { BeginWait(); }
    ~TkvWaitCursor() { EndWait(); }
    TkvWaitCursor(const TkvWaitCursor&) = delete;
    TkvWaitCursor& operator=(const TkvWaitCursor&) = delete;
};

// The diagnostic log of the client: one line per call; a hook (tests) replaces where lines go
// (default: the program's log output). Returns the hook it replaces.
using TkvLogHook = std::function<void(const QString& line)>;
TkvLogHook SetLogHook(TkvLogHook hook);
void WriteLog(const QString& line);

// Upper-case pinyin initials of a text ("销售出库单" -> "XSCKD").
QString GetPYCode(const QString& text);

} // namespace kv::client
