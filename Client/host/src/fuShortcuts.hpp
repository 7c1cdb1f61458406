// The shortcut search (Ctrl+M): finds an action by part of its caption or by the pinyin initials of
// its caption, in any case, and runs it.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QTableView>

namespace kv::host {

class TdmClient;

class TfmShortcuts : public QDialog {
    Q_OBJECT
public:
    TfmShortcuts(TdmClient& dm, QWidget* parent = nullptr);
    ~TfmShortcuts() override;
    // Shows the actions whose caption or pinyin initials contain the text (all for an empty text).
    void FilterActions(const QString& text);
    // Runs the focused row's action; false without one.
    bool ExecuteFocusedAction();
    // The captions listed now, in order.
    QStringList ListedCaptions() const;

    QLineEdit* edCommands;
    QTableView* cvActions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TdmClient& dm_;
};

} // namespace kv::host
