// The progress window of a long piece of work the clerk waits for ("正在导入数据，请稍等......"):
// its title and, when the work knows how many steps it has, a bar that fills step by step; a busy
// bar otherwise. The wait cursor shows with it; the window goes when the object does. A hook
// (tests) sees each title and step as the clerk would.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;

namespace kv::client {

class TkvProgress {
public:
    // `steps` 0: no count, a busy bar.
    explicit TkvProgress(const QString& title, int steps = 0);
    ~TkvProgress();
    TkvProgress(const TkvProgress&) = delete;
    TkvProgress& operator=(const TkvProgress&) = delete;
    // The same window on to the next piece of work.
    void Restart(const QString& title, int steps = 0);
    void Step();
    QString Title() const { return title_; }
    int Position() const { return position_; }
    int Steps() const { return steps_; }

    // Whether a progress window is up (a piece of work inside another shows none of its own).
    static bool Active();

    // Called after the window shows a title and after each step; returns the hook it replaces.
    using Hook = std::function<void(const TkvProgress&)>;
    static Hook SetHook(Hook hook);

private:
    void Shown();
    QString title_;
    int steps_ = 0;
    int position_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace kv::client
