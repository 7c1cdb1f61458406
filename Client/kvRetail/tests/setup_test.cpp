// The till's local settings: the file kvRetail.xml, the checks that keep the till closed, and the
// set-up dialog "本地配置" (its checks in order, the key page, the terminal registered for this
// client, Cancel changing nothing).
#include "TillFixture.hpp"

#include "RetailCommands.hpp"
#include "fuRetailSetup.hpp"

#include <QFile>

namespace {

using namespace kvretailtest;

// The tests build the set-up dialog directly over a TkvRetailConfig, change its controls, call
// OkExecute and then look at the messages, the dialog's result and the bytes of the files on disk.
class Setup : public TillClient {
protected:
    // A file that is missing or cannot be opened reads as empty, so two absent files compare
    // equal.
    static QByteArray FileBytes(const std::filesystem::path& p) {
        QFile f(QString::fromStdString(p.string()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Looks the command up by its caption in column 0; -1 means the key page does not offer it. A
    // test that goes on to edit the row needs a caption that is listed.
    static int Row(TfmRetailSetup& d, const char* caption) {
        for (int r = 0; r < d.ShortcutsGrid->rowCount(); ++r)
            if (d.ShortcutsGrid->item(r, 0)->text() == QString::fromUtf8(caption)) return r;
        return -1;
    }
    // A complete, valid dialog: the fixture's settings shown.
    std::unique_ptr<TfmRetailSetup> Dialog(TkvRetailConfig& c) {
        // The dialog works on the caller's c: OkExecute leaves the accepted values there, so c
        // must live as long as the dialog.
        auto d = std::make_unique<TfmRetailSetup>(c);
        d->ConfigToControls();
        return d;
    }
};

TEST_F(Setup, WithoutTheFileTheDialogShowsTheDefaultsAndEmptyPickers) {
    // The file must go before c is constructed, because a new TkvRetailConfig takes its values
    // from it.
    std::filesystem::remove(TkvRetailConfig::ConfigFile());
    TkvRetailConfig c;
    EXPECT_FALSE(c.CheckConfig(false));
    auto d = Dialog(c);
    EXPECT_EQ(d->rgRoundType->checkedButton()->text(), QStringLiteral("四舍五入"));
    EXPECT_EQ(d->cbRound->currentText(), QStringLiteral("角"));
    EXPECT_EQ(d->cbPrintMode->currentText(), QStringLiteral("结算时打印"));
    // What has no default stays visibly unset: no storehouse value, an empty partner name and
    // index -1, no selection, for the terminal.
    EXPECT_FALSE(d->edStorehouse->Value().has_value());
    EXPECT_TRUE(d->edPartner->Editor()->text().isEmpty());
    EXPECT_EQ(d->cbCurrentPos->currentIndex(), -1);
    EXPECT_EQ(d->pcSetup->currentIndex(), 0);
    // the key page offers every command but settlement, print, open and save
    EXPECT_EQ(Row(*d, "结算"), -1);
    EXPECT_EQ(Row(*d, "保存单据"), -1);
    // A command that is offered is looked up too, so the -1 results above cannot come from an
    // empty grid.
    EXPECT_GE(Row(*d, "修改数量"), 0);
    d->resize(760, 460);
    d->show();
    Screenshot(d.get(), "kvRetail-setup");
    d->pcSetup->setCurrentIndex(1);
    Screenshot(d.get(), "kvRetail-setup-keys");
}

TEST_F(Setup, TheSettingsChecksNameTheFirstSettingThatCannotBeUsed) {
    // Each case spoils one setting: -1 or 0 for one that is not set, 999999 for an id that is set
    // but not found. The two kinds have different messages.
    const struct {
        std::function<void(TkvRetailConfig&)> spoil;
        const char* message;
    } cases[] = {
        {[](TkvRetailConfig& c) { c.DefaultStorehouseId = 999999; }, "零售配置中指定的默认出库仓库不存在，请重新配置！"},
        {[](TkvRetailConfig& c) { c.DefaultPartnerId = -1; }, "零售默认往来单位没有配置！"},
        {[](TkvRetailConfig& c) { c.DefaultPartnerId = 999999; }, "零售配置中指定的默认往来单位不存在，请重新配置！"},
        {[](TkvRetailConfig& c) { c.DefaultOperatorId = 999999; }, "零售配置中指定的默认业务员不存在，请重新配置！"},
        {[](TkvRetailConfig& c) { c.DefaultCardPaymentTypeId = -1; }, "零售默认银行卡支付方式没有配置!"},
        {[](TkvRetailConfig& c) { c.PosId = 0; }, "零售配置中没有指定POS机信息，请重新配置！"},
        {[](TkvRetailConfig& c) { c.PosId = 999999; }, "零售配置中指定的POS机信息不存在，请重新配置！"},
    };
    for (const auto& k : cases) {
        TkvRetailConfig c;
        // The unspoiled settings must pass first; otherwise the refusal below could come from
        // something other than the spoiled setting.
        ASSERT_TRUE(c.CheckConfig(false));
        k.spoil(c);
        dialogs.tips.clear();
        EXPECT_FALSE(c.CheckConfig(true));
        // The whole list is compared, so a second message for the same check would fail the case.
        EXPECT_EQ(dialogs.tips, QStringList{QString::fromUtf8(k.message)});
    }
}

// A till clerk held to the partners he made ("只允许使用本人创建的往来单位") and a walk-in customer
// that another made: the till says he may not use it, not that it does not exist, and offers its
// settings, asking the server nothing it refuses; with a walk-in customer of his own it opens.
// The till's storehouse picker offers the storehouses the user may use (plain SQL): the main shop's
// clerk not the branch's "分店仓", the branch's clerk that alone, the administrator every one; a
// storehouse not offered still shows its name.
TEST_F(Setup, TheTillsStorehousePickerOffersTheStorehousesTheUserMayUse) {
    AddBranchShop();
    constexpr std::int64_t kBranchStore = 17301;
    // User and shop: the main shop's clerk, the branch's clerk and the administrator. Only the
    // first pair names its type; the braced ones after it take the same.
    for (const auto& [user, shop] : {std::pair<std::int64_t, int>{kCashier, 2}, {17101, 7}, {0, 2}}) {
        SCOPED_TRACE(user);
        LoginAs(user);
        // A fatal failure inside LoginAs only returns from LoginAs, so the test has to stop here
        // itself instead of checking the picker as the wrong user.
        ASSERT_FALSE(HasFatalFailure());
        TkvRetailConfig c;
        auto d = Dialog(c);
        std::vector<std::string> offered;
        // An empty search text filters nothing out, so this is all the picker offers.
        for (const auto& item : d->edStorehouse->Matching(QString())) offered.push_back(std::to_string(item.Id));
        // Both lists are sorted as text, where "17301" comes before "2"; that is enough, since
        // only the same order on both sides matters.
        std::sort(offered.begin(), offered.end());
        auto usable = Sql("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND F_USER_MAY_USE_STOREHOUSE(" + std::to_string(user) + ", " +
                          std::to_string(shop) + ", ID_) = 1");
        std::sort(usable.begin(), usable.end());
        EXPECT_EQ(offered, usable);
        // Checked apart from the SQL function, which could be wrong in the same way as the picker:
        // the branch's storehouse is missing for kCashier and present for the other two users.
        EXPECT_EQ(std::find(offered.begin(), offered.end(), std::to_string(kBranchStore)) != offered.end(), user != kCashier);
        // Each clerk gets the storehouse he is not offered: 17101 the shop's, kCashier the
        // branch's. The name must show although it is not in the list.
        d->edStorehouse->SetValue(user == 17101 ? kShopStore : kBranchStore);
        EXPECT_FALSE(d->edStorehouse->Editor()->text().isEmpty()) << "the name shows";
    }
}

TEST_F(Setup, AClerkHeldToHisOwnPartnersIsToldHeMayNotUseTheTillsCustomer) {
    const std::string customer = std::to_string(kDefaultPartner);
    // The case needs a customer made by someone else; a partner without a maker counts as 0.
    ASSERT_NE(One("SELECT COALESCE(MAKERID, 0) FROM PARTNER WHERE ID_ = " + customer), std::to_string(kCashier));
    SetOption(kCashier, "只允许使用本人创建的往来单位", "1");
    LoginAs(kCashier);
    int setups = 0;
    // Every dialog is turned down, so the offered settings change nothing and the till stays
    // closed; only set-up dialogs are counted.
    SetModalHook([&](QDialog& d) {
        if (qobject_cast<TfmRetailSetup*>(&d)) ++setups;
        return static_cast<int>(QDialog::Rejected);
    });
    dialogs.tips.clear();
    EXPECT_EQ(OpenTill(), nullptr);
    // The order matters: first the reason, then the general refusal to open.
    EXPECT_EQ(dialogs.tips, QStringList({QStringLiteral("您没有使用零售配置中指定的默认往来单位的权限，请重新配置！"),
                                         QStringLiteral("零售功能没有正确配置，请先配置再使用！")}));
    EXPECT_EQ(setups, 1);

    // a walk-in customer of his own
    Execute("INSERT INTO PARTNER (ID_, CODE_, NAME_, PY_, PARTNERCLASS_ID, MAKERID) SELECT 17601, 'K017', '收银散客', 'SYSK', "
            "PARTNERCLASS_ID, " + std::to_string(kCashier) + " FROM PARTNER WHERE ID_ = " + customer);
    LoginAs(kCashier);
    TkvRetailConfig c;
    c.DefaultPartnerId = 17601;
    c.SaveConfig();
    dialogs.tips.clear();
    auto* till = OpenTill();
    ASSERT_NE(till, nullptr) << dialogs.tips.join(' ').toStdString();
    EXPECT_TRUE(dialogs.tips.isEmpty()) << dialogs.tips.join(' ').toStdString();
    // The hook is still in place and the count runs on from the first opening, so 1 means that
    // this opening offered no settings.
    EXPECT_EQ(setups, 1);
    Screenshot(till, "kvRetail-till-own-walk-in-customer-1024");
    till->resize(1366, 768);
    QCoreApplication::processEvents();
    Screenshot(till, "kvRetail-till-own-walk-in-customer-1366");
    SetOption(kCashier, "只允许使用本人创建的往来单位", "0");
}

TEST_F(Setup, OkRefusesInOrderAndWritesTheKeysEvenWhenASettingIsRefused) {
    kvsystemtest::OtherClient other(port);
    // The other client holds the second terminal through the whole test; the last case below
    // depends on it.
    other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kSecondPos);
    const QByteArray settingsBefore = FileBytes(TkvRetailConfig::ConfigFile());
    const struct {
        // Each case breaks one control of a valid dialog. The two account cases cross the types:
        // the card type is chosen for cash and the cash type for card.
        std::function<void(TfmRetailSetup&)> spoil;
        const char* message;
    } cases[] = {
        {[](TfmRetailSetup& d) { d.edStorehouse->SetValue(std::nullopt); }, "请选择默认出库仓库！"},
        {[](TfmRetailSetup& d) { d.edOperator->SetValue(std::nullopt); }, "请选择默认业务员！"},
        {[](TfmRetailSetup& d) { d.edCashAccount->setCurrentIndex(d.edCashAccount->findData(QVariant::fromValue<qlonglong>(kCardType))); },
         "所选择现金支付方式不属于现金科目！"},
        {[](TfmRetailSetup& d) { d.edCardAccount->setCurrentIndex(d.edCardAccount->findData(QVariant::fromValue<qlonglong>(kCashType))); },
         "所选择银行卡支付方式不属于银行存款科目！"},
        {[](TfmRetailSetup& d) { d.cbCurrentPos->setCurrentIndex(-1); }, "请选择本机对应的POS机！"},
        {[](TfmRetailSetup& d) { d.cbCurrentPos->setCurrentIndex(d.cbCurrentPos->findData(QVariant::fromValue<qlonglong>(kSecondPos))); },
         "您选择的POS机已经被用户<系统管理员>使用，请重新选择！"},
    };
    for (const auto& k : cases) {
        TkvRetailConfig c;
        auto d = Dialog(c);
        d->ShortcutsGrid->item(Row(*d, "修改数量"), 1)->setText(QStringLiteral("F9"));
        k.spoil(*d);
        dialogs.tips.clear();
        d->OkExecute();
        EXPECT_EQ(dialogs.tips, QStringList{QString::fromUtf8(k.message)});
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_EQ(FileBytes(TkvRetailConfig::ConfigFile()), settingsBefore) << k.message;
        // the keys were written before the refusal
        TkvRetailConfig after;
        // A new config reads the keys from disk, so F9 is found only if it was written to the
        // file.
        EXPECT_EQ(after.Shortcuts().FindByShortcutText(QStringLiteral("F9"))->Name, QStringLiteral("修改数量"));
    }
    // two commands on one key: nothing is written at all
    TkvRetailConfig c;
    auto d = Dialog(c);
    const QByteArray keysBefore = FileBytes(TkvRetailShortcuts::ShortcutsFile());
    // The loop left F9 on "修改数量", so "f9" here is the duplicate: case makes no difference to the
    // check.
    d->ShortcutsGrid->item(Row(*d, "挂单"), 1)->setText(QStringLiteral("f9"));
    d->OkExecute();
    EXPECT_EQ(dialogs.LastTip(), QStringLiteral("存在重复的快捷键！"));
    // Unchanged bytes show that the duplicate check comes before the keys are written.
    EXPECT_EQ(FileBytes(TkvRetailShortcuts::ShortcutsFile()), keysBefore);
}

TEST_F(Setup, OkStoresTheSettingsAndRegistersTheTerminalForThisClientAgainAndAgain) {
    TkvRetailConfig c;
    auto d = Dialog(c);
    d->rgRoundType->button(3)->setChecked(true);  // 只舍不入
    d->cbRound->setCurrentIndex(0);                // 元
    d->cbPaper->setCurrentIndex(1);                // 80 mm
    d->edPrinter->setText(QStringLiteral("tcp://127.0.0.1:9100"));
    d->cbOpenDrawer->setChecked(true);
    // The entry is found by the terminal's id, not its position, so the order of the list does not
    // matter.
    d->cbCurrentPos->setCurrentIndex(d->cbCurrentPos->findData(QVariant::fromValue<qlonglong>(kSecondPos)));
    d->OkExecute();
    ASSERT_EQ(d->result(), QDialog::Accepted) << dialogs.tips.join('\n').toStdString();
    // OkExecute only brings the values into c; SaveConfig puts them into the file that read then
    // loads.
    c.SaveConfig();
    TkvRetailConfig read;
    EXPECT_EQ(read.RoundType, TkvRetailRoundType::rrtRoundDown);
    EXPECT_EQ(read.RoundRange, TkvRetailRoundRange::rrrYuan);
    EXPECT_EQ(read.ReceiptPaper, 80);
    EXPECT_EQ(read.ReceiptPrinter, QStringLiteral("tcp://127.0.0.1:9100"));
    EXPECT_TRUE(read.OpenDrawer);
    EXPECT_EQ(read.PosId, kSecondPos);
    EXPECT_EQ(read.DefaultStorehouseId, kShopStore);
    // the terminal is this client's: another client cannot take it, this one may confirm it again
    kvsystemtest::OtherClient other(port);
    EXPECT_THROW(other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kSecondPos), std::exception);
    // read already names the second terminal, so this OK registers what the client holds; its own
    // registration must not count as taken.
    auto again = Dialog(read);
    again->OkExecute();
    EXPECT_EQ(again->result(), QDialog::Accepted) << dialogs.tips.join('\n').toStdString();
    // the terminal left before is free again
    EXPECT_NO_THROW(other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos));
}

TEST_F(Setup, CancelChangesNeitherTheFilesNorTheRegistration) {
    const QByteArray settings = FileBytes(TkvRetailConfig::ConfigFile());
    const QByteArray keys = FileBytes(TkvRetailShortcuts::ShortcutsFile());
    TkvRetailConfig c;
    // The hook stands in for the dialog's exec. The cast is unchecked and relies on ShowSetup
    // opening no other dialog.
    SetModalHook([](QDialog& dialog) {
        auto& d = static_cast<TfmRetailSetup&>(dialog);
        d.cbPaper->setCurrentIndex(1);
        d.ShortcutsGrid->item(0, 1)->setText(QStringLiteral("F12"));
        // The edits come before Esc, so there is something to discard; the result returned is the
        // one Esc left in the dialog.
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_FALSE(c.ShowSetup());
    EXPECT_EQ(FileBytes(TkvRetailConfig::ConfigFile()), settings);
    EXPECT_EQ(FileBytes(TkvRetailShortcuts::ShortcutsFile()), keys);
    kvsystemtest::OtherClient other(port);
    // Another client can take the terminal, so showing and cancelling the dialog did not register
    // it for this one.
    EXPECT_NO_THROW(other.Service<::kvLibrary::IkvRetailService>("kvRetailService").RegisterPos(kPos));
}

} // namespace
