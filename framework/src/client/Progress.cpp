/*
 * Shows the progress of a long job for as long as a TkvProgress object lives. The constructor
 * starts the wait state, creates a dialog if there is a widget application, and goes through
 * Restart; the destructor undoes this. Restart and Step update the counters, repaint and then
 * report to the process-wide hook, which also works without a dialog.
 */
#include "kv/client/Progress.hpp"

#include "kv/client/ClientMessages.hpp"
#include "kv/client/Framework.hpp"

#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

namespace kv::client {

namespace {
TkvProgress::Hook& ProgressHook() {
    static TkvProgress::Hook hook;
    return hook;
}
// Counts nested objects, so Active stays true until the outermost one is destroyed.
int& OpenWindows() {
    static int open = 0;
    return open;
}
} // namespace

bool TkvProgress::Active() { return OpenWindows() > 0; }

// Returns the previous hook so the caller can put it back.
TkvProgress::Hook TkvProgress::SetHook(Hook hook) {
    auto old = std::move(ProgressHook());
    ProgressHook() = std::move(hook);
    return old;
}

TkvProgress::TkvProgress(const QString& title, int steps) {
    ++OpenWindows();
    BeginWait();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QWidget* owner = TkvFramework::Initialized() ? Framework().MainWidget() : nullptr;
        dialog_ = std::make_unique<QProgressDialog>(owner);
        dialog_->setObjectName(QStringLiteral("TkvProgress"));
        dialog_->setWindowTitle(QStringLiteral("请稍候"));
        dialog_->setCancelButton(nullptr);
        // not modal (a modal window would stand in front of the questions the work may ask); the
        // clerk's input waits while it paints
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        // Left on, these two would reset and hide the dialog at the last step, although Restart
        // may begin another phase.
        dialog_->setAutoReset(false);
    }
    Restart(title, steps);
}

TkvProgress::~TkvProgress() {
    if (dialog_) dialog_->close();
    EndWait();
    --OpenWindows();
}

void TkvProgress::Restart(const QString& title, int steps) {
    title_ = title;
    steps_ = std::max(steps, 0);
    position_ = 0;
    if (dialog_) {
        dialog_->setLabelText(title);
        // With 0 steps the range is 0 to 0, which Qt shows as a busy indicator.
        dialog_->setRange(0, steps_);
        dialog_->setValue(0);
        dialog_->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    Shown();
}

void TkvProgress::Step() {
    // Extra steps are ignored, so position_ does not pass steps_.
    if (position_ < steps_) ++position_;
    if (dialog_) {
        dialog_->setValue(position_);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    Shown();
}

void TkvProgress::Shown() {
    if (ProgressHook()) ProgressHook()(*this);
}

} // namespace kv::client
