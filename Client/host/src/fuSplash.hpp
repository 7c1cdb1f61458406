// The splash window: borderless, white, centred, "系统正在启动，请稍等..." and the status of the
// module being loaded.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace kv::host {

class TfmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfmSplash(QWidget* parent = nullptr);
    // Shows the text in lbStatus and repaints it at once.
    void SetStatus(const QString& text);
    QString Status() const { return lbStatus_->text(); }
    // Every status shown, in order.
    const QStringList& StatusHistory() const { return history_; }

private:
    QLabel* lbStatus_;
    QStringList history_;
};

} // namespace kv::host
