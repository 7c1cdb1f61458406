// "VIP管理": the member cards by card type, the card editor with its photo, the copy-and-new rule
// and the birthday list. The card's password is never shown: the server sends it empty, the editor
// sends one only when the clerk types a new one (stored hashed by the server).
#pragma once

#include "RetailScreens.hpp"
#include "fuBaseInfoEdit.hpp"

#include <QLabel>

#include <functional>
#include <set>

namespace kv::retail {

const kv::baseforms::TkvBaseInfoScreen& VIPManagerScreen();
const kv::baseforms::TkvEditScreen& VIPEditScreen();

// The largest photo a card takes.
inline constexpr qint64 kMaxVIPPhotoBytes = 524288;

class TkvVIPManagerAction : public kv::client::TkvBaseInfoAction {
public:
    TkvVIPManagerAction();
    // Without a card type the list does not open (it offers "VIP卡类型设置"); with "VIPBirthPrompt"
    // it opens with the cards whose birthday is near.
    void ExecuteWithParams(const kv::client::TkvParams& params) override;
    // GetVIPBirthPrompt with the configured days ahead; the rows replace the list.
    void LoadBirthPrompt();
};

class TfmVIPManager : public TfmMemberList {
    Q_OBJECT
public:
    explicit TfmVIPManager(kv::client::TkvBaseInfoAction& action);
    QAction *actConsumeQuery, *actScoreManage, *actSendSMS;
    // The selected cards with a holder's name and a telephone, by telephone (a telephone selected
    // twice keeps the later name).
    QList<QPair<QString, QString>> SmsRecipients() const;
    // "发送短信" to them.
    void SendSMS();
    void UpdateActions() override;
    // "确定要删除选中的VIP卡吗？"; the server's DeleteVip (a card in bills stays).
    // The ids of the card types that earn points, from the tree as last loaded.
    const std::set<std::int64_t>& ScoringTypes() const { return scoring_; }
    void LoadScoringTypes();

protected:
    void InitToolBar() override;
    void LoadRecords() override;

private:
    std::set<std::int64_t> scoring_;
};

// The card editor's dialog: the declared fields and the photo box (double click to choose a JPEG).
class TfmVIPEdit : public kv::baseforms::TfmBaseInfoEdit {
    Q_OBJECT
public:
    TfmVIPEdit();
    void SetEditor(kv::client::TkvBaseInfoEditor* editor) override;
    void RecordChanged() override;
    // The record's checks in order; then the code's uniqueness and the dates.
    bool CheckInput() override;
    // Takes a picture file for the card: at most 512 K, a JPEG by its first bytes.
    bool LoadPhotoFile(const QString& path);
    void ShowPhoto();
    void UpdateEnabling();
    QLabel* edPhoto;
    // Where a test answers the picture chooser.
    static inline std::function<QString()> ChoosePhotoHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TkvVIPEditor* vip_ = nullptr;
};

class TkvVIPEditor : public kv::client::TkvBaseInfoEditor {
public:
    TkvVIPEditor();
    zembra::data::Dataset& Photo() { return photo_; }
    QByteArray PhotoBytes() const;
    void SetPhoto(const QByteArray& bytes);
    // Used in bills (IsVIPUsed): the initial points are fixed then.
    bool CardUsed() const { return used_; }
    bool PhotoModified() const { return photoModified_; }

protected:
    void DoNewRecord() override;
    void DoLoadRecord(std::int64_t id) override;
    bool DoModified() const override { return photoModified_; }
    void DoCancel() override;
    // A copied card starts without money, points and password.
    void DoPasteRecord() override;
    // The card, then its photo (an empty photo row is deleted).
    void StoreRecord() override;
    std::unique_ptr<kv::client::IkvBaseInfoEditForm> CreateForm() override;

private:
    void LoadPhoto(std::int64_t id);
    zembra::data::Dataset photo_;
    bool photoModified_ = false;
    bool used_ = false;
};

void RegisterVIPManagerScreen();

} // namespace kv::retail
