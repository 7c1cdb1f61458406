/*
 * Sends the client's message boxes, file dialogs and log lines through replaceable hooks and falls
 * back to Qt where no hook is set. The Show and Ask functions build a message and pass it to
 * Deliver, which runs the hook or opens the box itself. One mutex guards the hooks: a request
 * copies its hook under the lock and calls the copy after releasing it. RunCommand uses the same
 * route to report a command's exceptions.
 */
#include "kv/client/ClientMessages.hpp"
#include "kv/client/RunCommand.hpp"

#include "kv/shared/Text.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include <QDebug>

#include <mutex>
#include <utility>

namespace kv::client {

namespace {

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}

TkvMessageHook& Hook() {
    static TkvMessageHook hook;
    return hook;
}

TkvAnswer ShowBox(const TkvMessage& m) {
    QWidget* parent = QApplication::activeWindow();
    switch (m.kind) {
    case TkvMessageKind::Question:
        // Yes is the default button, and any result other than Yes counts as No, including a box
        // closed without a choice.
        return QMessageBox::question(parent, m.caption, m.text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
                       QMessageBox::Yes
                   ? TkvAnswer::Yes
                   : TkvAnswer::No;
    case TkvMessageKind::QuestionWithCancel: {
        const auto b = QMessageBox::question(parent, m.caption, m.text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Whatever is neither Yes nor No becomes Cancel, so dismissing the box never passes for an
        // answer.
        return b == QMessageBox::Yes ? TkvAnswer::Yes : b == QMessageBox::No ? TkvAnswer::No : TkvAnswer::Cancel;
    }
    case TkvMessageKind::Error:
        QMessageBox::critical(parent, m.caption, m.text);
        return TkvAnswer::Ok;
    case TkvMessageKind::Tip:
    case TkvMessageKind::Information:
        QMessageBox::information(parent, m.caption, m.text);
        return TkvAnswer::Ok;
    }
    // Reached by a kind that no case names: nothing is shown, and the caller gets Ok.
    return TkvAnswer::Ok;
}

TkvSaveFileHook& SaveFileHook() {
    static TkvSaveFileHook hook;
    return hook;
}

TkvOpenFileHook& OpenFileHook() {
    static TkvOpenFileHook hook;
    return hook;
}

// Calling the hook inside the lock would deadlock as soon as the hook showed a message or replaced
// a hook itself, because std::mutex is not recursive.
TkvAnswer Deliver(const TkvMessage& m) {
    TkvMessageHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    return hook ? hook(m) : ShowBox(m);
}

} // namespace

// After the swap the parameter holds the former hook, so the caller gets it back and can restore
// it later. Passing an empty hook brings the Qt boxes back.
TkvMessageHook SetMessageHook(TkvMessageHook hook) {
    std::lock_guard lock(HookMutex());
    std::swap(Hook(), hook);
    return hook;
}

void ShowTip(const QString& text) { Deliver({TkvMessageKind::Tip, QStringLiteral("提示"), text}); }
void ShowError(const QString& text) { Deliver({TkvMessageKind::Error, QStringLiteral("错误"), text}); }
void ShowInformation(const QString& text, const QString& caption) {
    Deliver({TkvMessageKind::Information, caption, text});
}
bool Ask(const QString& text, const QString& caption) {
    return Deliver({TkvMessageKind::Question, caption, text}) == TkvAnswer::Yes;
}
// No and Cancel both come back as false; a caller that must tell them apart uses AskYesNoCancel.
bool AskWithCancel(const QString& text, const QString& caption) {
    return Deliver({TkvMessageKind::QuestionWithCancel, caption, text}) == TkvAnswer::Yes;
}
TkvAnswer AskYesNoCancel(const QString& text, const QString& caption) {
    return Deliver({TkvMessageKind::QuestionWithCancel, caption, text});
}

QString GetErrorMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A TkvSilentAbort ends the command without a box, while other standard exceptions are shown to
// the user. False means that work did not run to its end. Exceptions not derived from
// std::exception pass through to the caller.
bool RunCommand(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const TkvSilentAbort&) {
        return false;
    } catch (const std::exception& e) {
        ShowError(GetErrorMessage(e));
        return false;
    }
}

void BeginWait() {
    // The cast fails when there is no application object or it has no GUI, so the call does
    // nothing there. Qt stacks override cursors, so each BeginWait needs its own EndWait.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
void EndWait() {
    // With no override cursor left on the stack, a surplus EndWait has no effect.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

QString GetPYCode(const QString& text) { return QString::fromStdString(kv::GetPYCode(text.toStdString())); }

namespace {
TkvLogHook& LogHook() {
    static TkvLogHook hook;
    return hook;
}
} // namespace

TkvLogHook SetLogHook(TkvLogHook hook) {
    std::lock_guard lock(HookMutex());
    return std::exchange(LogHook(), std::move(hook));
}

void WriteLog(const QString& line) {
    TkvLogHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = LogHook();
    }
    if (hook) hook(line);
    else qInfo().noquote() << line;
}

TkvSaveFileHook SetSaveFileHook(TkvSaveFileHook hook) {
    std::lock_guard lock(HookMutex());
    return std::exchange(SaveFileHook(), std::move(hook));
}

// A hook's return value is the result and no dialog opens. Without a hook, Qt's dialog gives a
// null string when the user cancels, so callers must check for that.
QString AskSaveFileName(const QString& caption, const QString& suggested, const QString& filter) {
    TkvSaveFileHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = SaveFileHook();
    }
    if (hook) return hook(caption, suggested, filter);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}

TkvOpenFileHook SetOpenFileHook(TkvOpenFileHook hook) {
    std::lock_guard lock(HookMutex());
    return std::exchange(OpenFileHook(), std::move(hook));
}

QString AskOpenFileName(const QString& caption, const QString& folder, const QString& filter) {
    TkvOpenFileHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = OpenFileHook();
    }
    if (hook) return hook(caption, folder, filter);
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter);
}

} // namespace kv::client
