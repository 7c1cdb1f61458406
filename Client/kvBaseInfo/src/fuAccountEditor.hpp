// The account dialog: edits the current row of the account list's record table in place (the list
// saves it afterwards); refuses blank names, codes and opening amounts, a name or code another
// account has, and a row another client changed since it was read.
#pragma once

#include "BaseInfoScreen.hpp"

#include "zembra/data/dataset.hpp"

#include <QDialog>

#include <map>

class QLabel;

namespace kv::baseinfo {

// The dialog's fields, declared.
const kv::baseforms::TkvEditScreen& AccountEditScreen();

// The opening remain of an account: its direction times opening debit minus opening credit, exact.
zembra::data::Value OpeningRemain(const zembra::data::Value& direction, const zembra::data::Value& debit,
                                  const zembra::data::Value& credit);

class TfmAccountEditor : public QDialog {
    Q_OBJECT
public:
    // `accounts` is in edit or insert state on the account to edit.
    TfmAccountEditor(zembra::data::Dataset& accounts, const QString& caption, QWidget* parent = nullptr);

    QWidget* Control(const QString& name) const;
    // OK: the checks, then the opening remain and the row posted; false (the dialog stays) when refused.
    bool Accept();
    // Raises "部份数据已发生修改，请刷新！" when the server's amounts of the edited account are no
    // longer those it was read with.
    void CheckConcurrentChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool ValidateAccountInput();
    void Write(const QString& field, const zembra::data::Value& v);
    zembra::data::Dataset& ds_;
    std::map<QString, QWidget*> controls_;  // by field, upper case
    bool showing_ = false;
};

} // namespace kv::baseinfo
