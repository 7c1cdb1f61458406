// The about box: the client's caption and version.
#pragma once

#include <QDialog>
#include <QLabel>

namespace kv::host {

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    TfmAbout(const QString& clientCaption, QWidget* parent = nullptr);
    QLabel* lbVersion;
};

} // namespace kv::host
