// The till under test: the cashier 陈静 logged in, the local settings and the key table written to the
// client's data folder, the till opened from its menu caption and driven by keys alone.
#pragma once

#include "RetailFixture.hpp"

#include "RetailShortcuts.hpp"
#include "fuRetailAction.hpp"
#include "fuRetailInput.hpp"

#include "kv/client/BaseInfoEdit.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <map>

namespace kvretailtest {

using kvsystemtest::ModalSteps;

// The key table the tests bind.
inline const std::map<QString, QString> kTestKeys = {
    {"修改数量", "F2"},  {"输入会员卡", "F3"}, {"单品折扣", "F4"}, {"挂单", "F5"},     {"提单", "F6"},
    {"切换零售/退货模式", "F7"}, {"整单折让", "F8"}, {"删除商品", "Del"}, {"上一行", "Up"}, {"下一行", "Down"},
    {"新单", "Ctrl+N"}, {"撤销单据", "Ctrl+Shift+F1"}, {"修改价格", "Shift+F2"}, {"整单折扣", "Alt+D"},
    {"上一单", "PgUp"}, {"下一单", "PgDn"}, {"切换特价", "Ctrl+W"}};

struct TillGoods {
    std::int64_t Id;
    QString Code, Barcode;
};

class TillClient : public RetailClient {
protected:
    void SetUp() override {
        RetailClient::SetUp();
        if (HasFatalFailure()) return;
        WriteSettings();
        WriteKeys(kTestKeys);
        LoginAs(kCashier);
    }
    // Logs in again as the user (the administrator 0 or a clerk of the demo set) with the lookups loaded.
    void LoginAs(std::int64_t user) {
        const std::string name = std::to_string(user);
        ModuleClient::LoginAs(name.c_str(), user == 0 ? "admin" : "123456");
        if (HasFatalFailure()) return;
        Framework().GetLookupInterface().LoadAllLookups();
    }
    void WriteSettings(std::int64_t pos = kPos, bool post = true) {
        TkvRetailConfig c;
        c.DefaultStorehouseId = kShopStore;
        c.DefaultPartnerId = kDefaultPartner;
        c.DefaultOperatorId = kCashier;
        c.DefaultCashPaymentTypeId = kCashType;
        c.DefaultCardPaymentTypeId = kCardType;
        c.PosId = pos;
        c.ImmediatePost = post;
        c.RoundType = TkvRetailRoundType::rrtNone;
        c.ShowPayInfo = c.ShowVIPInfo = true;
        c.SaveConfig();
    }
    static void WriteKeys(const std::map<QString, QString>& keys) {
        TkvRetailShortcuts table;
        table.RegisterCommands(true);
        for (const auto& [caption, key] : keys) table.SetShortcutText(caption, key);
        table.WriteShortcuts();
    }
    // Opens the till from its caption; its screen, shown at the size given.
    TfmRetailAction* OpenTill(int width = 1024, int height = 768) {
        if (!ActionController().ExecuteAction(QStringLiteral("零售单"))) return nullptr;
        auto* action = dynamic_cast<TkvRetailAction*>(ActionController().OpenAction(QStringLiteral("零售单")));
        if (!action || !action->Screen()) return nullptr;
        auto* screen = action->Screen();
        screen->resize(width, height);
        screen->show();
        QTest::qWait(20);
        return screen;
    }
    TkvRetailAction* TillAction() { return dynamic_cast<TkvRetailAction*>(ActionController().OpenAction(QStringLiteral("零售单"))); }
    bill::TkvRetailController& Bill() { return *TillAction()->Controller(); }
    // Typing into the input line and keys on it.
    void Type(TfmRetailAction* s, const QString& text) { QTest::keyClicks(s->edInput, text); }
    void Key(TfmRetailAction* s, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(s->edInput, key, modifiers); }
    void Scan(TfmRetailAction* s, const QString& code) {
        Type(s, code);
        Key(s, Qt::Key_Return);
    }
    // Goods of the shop's storehouse with stock, costed on average, without serial numbers, each with a
    // bar code and a code that find it alone.
    std::vector<TillGoods> ShopGoods(int count) {
        std::vector<TillGoods> out;
        for (const auto& row : Sql("SELECT FIRST " + std::to_string(count) +
                                   " G.ID_, G.CODE_, G.BARCODE FROM GOODS G JOIN STOCK S ON S.GOODSID = G.ID_ AND S.STOREHOUSE_ID = " +
                                   std::to_string(kShopStore) +
                                   " WHERE G.ID_ = G.BASEGOODSID AND G.SEQUENCEMANAGE = 0 AND G.COSTECC = 2 AND S.QTY >= 20 AND "
                                   "COALESCE(G.STOPED, 0) = 0 AND COALESCE(G.BARCODE, '') <> '' AND NOT EXISTS (SELECT 1 FROM GOODS H "
                                   "WHERE H.ID_ <> G.ID_ AND (H.CODE_ = G.CODE_ OR H.BARCODE = G.BARCODE)) ORDER BY G.ID_")) {
            const auto cells = QString::fromStdString(row).split('|');
            out.push_back({cells[0].toLongLong(), cells[1], cells[2]});
        }
        return out;
    }
    double Number(const std::string& sql) {
        const auto v = One(sql);
        return v == "<none>" || v.empty() ? 0.0 : std::stod(v);
    }
    double Stock(std::int64_t goods) {
        return Number("SELECT COALESCE(SUM(QTY), 0) FROM STOCK WHERE GOODSID = " + std::to_string(goods) +
                      " AND STOREHOUSE_ID = " + std::to_string(kShopStore));
    }
    // The payment dialog answered by keys: the cash (and card) typed, then Enter; the summary closed.
    // What the dialog showed as due and the summary as change are kept.
    struct Typed {
        QString cash, card;
    };
    void Answer(const Typed& typed) {
        SetModalHook([this, typed](QDialog& d) {
            if (auto* balance = qobject_cast<TfmBalance*>(&d)) {
                shownDue = balance->edTotalMoney->text();
                balance->edCash->selectAll();
                QTest::keyClicks(balance->edCash, typed.cash);
                if (!typed.card.isEmpty()) {
                    balance->edCard->selectAll();
                    QTest::keyClicks(balance->edCard, typed.card);
                }
                QTest::keyClick(typed.card.isEmpty() ? balance->edCash : balance->edCard, Qt::Key_Return);
                return balance->result();
            }
            if (auto* summary = qobject_cast<TfmRetailSummary*>(&d)) {
                summaryChange = summary->lbChange->text();
                return static_cast<int>(QDialog::Accepted);
            }
            return static_cast<int>(QDialog::Rejected);
        });
    }
    QString shownDue, summaryChange;
    // Pays cash as the settlement does and saves the bill through "保存单据".
    void PayCashAndSave(const char* cash) {
        auto& b = Bill();
        const auto due = b.GetTotal() - b.Money().GiveupMoney;
        const auto paid = zd::Numeric::parse(cash).rescaled(4);
        b.SetPayment(paid, zd::Numeric(0, 4), paid - due);
        b.ExecuteCommand(QStringLiteral("保存单据"));
    }
};

} // namespace kvretailtest
