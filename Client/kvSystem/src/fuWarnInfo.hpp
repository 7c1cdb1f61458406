// Alarms: a fixed list of business conditions asked of the server; when any holds, the small
// always-on-top window "系统报警" lists a line per condition and a click on a line opens the screen
// of another module with the details. The check runs once after login (when the user may open
// "系统报警" and the configuration's "启动时检查" is on) and on every run of the action.
#pragma once

#include "kv/client/Params.hpp"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace kv::sysmodule {

class TfmWarnInfo;

// One alarm: its line, image, switch, the server's answer and the screen of its details.
class TkvWarnProcessor {
public:
    virtual ~TkvWarnProcessor() = default;
    virtual QString GetCaption() const = 0;
    virtual int GetImageIndex() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void ShowDetails() = 0;
    // The caption of the screen ShowDetails opens.
    virtual QString DetailScreen() const = 0;
    // Asks the server whether the condition holds now.
    virtual bool Check() = 0;
};

class TkvWarnController {
public:
    TkvWarnController();
    ~TkvWarnController();
    // Runs the switched-on processors in order and fills the window (made at start-up when the
    // first condition holds); a check the server fails is named in one message at the end, the
    // others run all the same.
    void Check();
    bool StartUp = false;
    QPointer<TfmWarnInfo> Window;
    const std::vector<std::unique_ptr<TkvWarnProcessor>>& Processors() const { return processors_; }

private:
    std::vector<std::unique_ptr<TkvWarnProcessor>> processors_;
};

// The shared controller, made on first use; ended with the module (EndWarnController,
// hckvSystemController.hpp).
TkvWarnController& WarnController();

class TfmWarnInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfmWarnInfo(QWidget* parent = nullptr);
    static const QString& Searching();  // "正在查找报警信息......"

    // A line carrying its processor (nullptr: a line of text only).
    void AddLine(const QString& caption, int imageIndex, TkvWarnProcessor* processor);
    // Opens the focused line's details (the first line when none is focused); a line whose screen
    // is not installed tells which screen that is.
    void ViewDetails();
    // Whether the line's details can open: it carries an alarm and its screen is installed. The
    // button "查看详情[&V]" follows the focused line (the first when none is).
    bool LineHasScreen(int row) const;

    QListWidget* lvWarn;
    QCheckBox* ckWarnOnStart;
    QPushButton* btnDetails;
    QPushButton* btnExit;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Closed();
    void FollowLine();
    TkvWarnProcessor* LineProcessor(int row) const;
    std::vector<TkvWarnProcessor*> processors_;
    bool shownWarnOnStart_ = false;
};

// The configuration switch as a flag ("true"/"1").
bool ConfigFlag(const QString& key);

} // namespace kv::sysmodule
