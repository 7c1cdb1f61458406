// "Pos机管理": the POS terminals as one flat list edited in place (name, code, pinyin, remark).
// A terminal that bills refer to or that a till holds online cannot be deleted, nor can its code
// change; codes are unique by the server's test.
#pragma once

#include "fuBaseInfo.hpp"

namespace kv::retail {

const kv::baseforms::TkvBaseInfoScreen& PosInfoScreen();

class TfmPosInfo : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    explicit TfmPosInfo(kv::client::TkvBaseInfoAction& action);

    void NewExecute() override;
    // Puts the focused cell into edit mode.
    void ModifyExecute() override;
    void RefreshExecute() override;
    // Checks every changed row (CheckRow), then sends them.
    bool SaveExecute() override;
    void UpdateActions() override;
    // The exit question with unsent changes; false keeps the window.
    bool CanCloseForm();
    // The record check of one row (the dataset's current): name, pinyin, code; a changed code only
    // on a terminal not in use and not taken by another. False after the message, the cell focused.
    bool CheckRow();

protected:
    void InitToolBar() override;

private:
    bool Saving() const;
    int lastRow_ = -1;
    bool restoring_ = false;
};

void RegisterPosInfoScreen();

} // namespace kv::retail
