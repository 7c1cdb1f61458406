// "往来单位": customers and suppliers in their class tree, and the partner editor with the partner's
// money in the logged-in shop (price and discount presets, opening and accumulated receivables and
// payables, credit limits, payment terms).
#pragma once

#include "fuBaseInfo.hpp"
#include "fuBaseInfoEdit.hpp"

#include <QComboBox>
#include <QLineEdit>

namespace kv::baseinfo {

inline constexpr std::int64_t kPartnerActionId = 0x1F6A1E0101049F8C;

const kv::baseforms::TkvBaseInfoScreen& PartnerScreen();
const kv::baseforms::TkvEditScreen& PartnerEditScreen();

// The partner list's reads: by class through GetPartnerByClassId, by free text through QueryPartner;
// the server leaves out the partners the user may not see.
class TkvPartnerAction : public kv::client::TkvBaseInfoAction {
public:
    using TkvBaseInfoAction::TkvBaseInfoAction;
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    void LoadBaseInfoByClassId(std::int64_t classId) override;
    void QueryAny(const QString& where = QString()) override;
};

class TfmPartner : public kv::baseforms::TfmBaseInfoForm {
    Q_OBJECT
public:
    explicit TfmPartner(kv::client::TkvBaseInfoAction& action);

protected:
    void InitToolBar() override;

public:
    void RefreshExecute() override;
    void UpdateActions() override;
    // "发送短信": the selected partners with a name and a mobile number, to the send dialog.
    void SendSMS();
    // Mobile number and name of each selected partner that has both; a number once.
    QList<QPair<QString, QString>> SmsRecipients() const;
    QAction* actSendSMS;
};

// The partner and its financial row of the logged-in shop.
class TkvPartnerEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvPartnerEditor();
    zembra::data::Dataset& Financial() { return fin_; }
    // The financial value shown (NULL when the shop has no row yet).
    zembra::data::Value FinValue(const char* field) const;
    // Writes a financial field; the shop's row is made when it has none.
    void SetFinValue(const char* field, const zembra::data::Value& value);

protected:
    void DoLoadRecord(std::int64_t id) override;
    void DoNewRecord() override;
    void StoreRecord() override;
    bool DoModified() const override;
    void DoCancel() override;
    void DoCopyRecord() override;
    void DoPasteRecord() override;
    void Validate() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;

private:
    // Puts the cursor on the shop's row; false when there is none.
    bool ShopRow() const;
    void AppendShopRow(std::int64_t partnerId);
    mutable zembra::data::Dataset fin_;
    std::int64_t lastClass_ = -1;
    std::vector<std::pair<std::string, zembra::data::Value>> copied_;
};

class TfmPartnerEdit : public kv::baseforms::TfmBaseInfoEdit {
    Q_OBJECT
public:
    TfmPartnerEdit();
    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    void RecordChanged() override;
    bool CheckInput() override;

    QComboBox *edSaleSolution, *edDiscountSolution;
    QLineEdit *edIniReceive, *edIniPay, *edReceive, *edPay, *edOrderDays, *edReceiveLimitDays, *edPayDays, *edMaxReceive,
        *edMaxPay, *edMaxDelta;

private:
    void FillChoices(QComboBox* box, const QString& names, const QString& none);
    void ShowFinancial();
    // A money or days edit left by the clerk: its value into the field, a negative limit refused.
    void MoneyEdited(QLineEdit* edit, const char* field, const char* negative);
    TkvPartnerEditor* partner_ = nullptr;
    bool showingOwn_ = false;
};

void RegisterPartnerScreen();

} // namespace kv::baseinfo
