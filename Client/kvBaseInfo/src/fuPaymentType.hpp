// "支付方式": the payment types edited in the grid (name, code, pinyin, receiving cash or bank
// account, default and stopped flags); exactly one is the default.
#pragma once

#include "fuBaseInfo.hpp"

#include "kv/client/BaseInfoEdit.hpp"

namespace kv::baseinfo {

const kv::baseforms::TkvBaseInfoScreen& PaymentTypeScreen();

// The accounts a payment type may receive into: the leaf accounts below cash (1001) and bank (1002).
std::vector<kv::client::TkvLookupItem> PaymentAccounts();

class TfmPaymentType : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    explicit TfmPaymentType(kv::client::TkvBaseInfoAction& action);

    void NewExecute() override;
    // Edits the current cell in the grid.
    void ModifyExecute() override;
    void RefreshExecute() override;
    bool SaveExecute() override;
    // The exit question with unsaved changes; false keeps the window.
    bool CanCloseForm();

protected:
    void InitOnShow() override;
};

} // namespace kv::baseinfo
