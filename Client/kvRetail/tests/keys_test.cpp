// The key table and the rounding of a till total: no server needed.
#include "RetailFixture.hpp"

#include "RetailBill.hpp"
#include "RetailCommands.hpp"
#include "RetailShortcuts.hpp"

#include <fstream>
#include <set>

namespace {

using namespace kvretailtest;
using bill::Numeric;

TEST(RetailKeys, KeyTextsAndValuesConvertBothWays) {
    // A value is the key's code plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt.
    // Ctrl+Shift+F1 is 16384 + 8192 + 112 = 24688. The order of the modifiers is lost in the sum,
    // so the text comes back as Shift+Ctrl+F1.
    const struct {
        const char* text;
        int value;
        const char* written;  // the text the value gives back
    } cases[] = {
        {"Ctrl+W", 16384 + 87, "Ctrl+W"},       {"F2", 113, "F2"},
        {"Shift+Del", 8192 + 46, "Shift+Del"},   {"Ctrl+Shift+F1", 16384 + 8192 + 112, "Shift+Ctrl+F1"},
        {"Alt+Ctrl+A", 32768 + 16384 + 65, "Ctrl+Alt+A"}, {"/", 191, "/"},
        {"PgUp", 33, "PgUp"},                    {"F24", 135, "F24"},
        {"", 0, ""},                             {"Ctrl+", 0, ""},
        {"Banana", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToShortcut(QString::fromUtf8(c.text)), c.value);
        // Texts without a usable key, such as "Ctrl+" or "Banana", give 0, and 0 gives back the
        // empty text.
        EXPECT_EQ(ShortcutToText(c.value), QString::fromUtf8(c.written));
    }
    // a key press: the numeric pad's 5 is "5", F13 "F13", modifiers in the order Shift, Ctrl, Alt
    EXPECT_EQ(KeyToShortcutText(VirtualKeyOf(Qt::Key_5, Qt::KeypadModifier), false, false, false), "5");
    // The keypad modifier decides: the pad's 5 has the code 101, though its text is the plain "5".
    EXPECT_EQ(VirtualKeyOf(Qt::Key_5, Qt::KeypadModifier), 101);
    EXPECT_EQ(KeyToShortcutText(VirtualKeyOf(Qt::Key_F13, {}), false, false, false), "F13");
    EXPECT_EQ(KeyToShortcutText(VirtualKeyOf(Qt::Key_Delete, {}), true, true, true), "Shift+Ctrl+Alt+Del");
}

// Points the client's data folder at a temporary one, so each test starts without a key file and
// leaves the user's own alone.
class RetailKeyTable : public ::testing::Test {
protected:
    void SetUp() override { qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string())); }
    kvclienttest::TempFolder data{"kvretail-keys-"};
};

TEST_F(RetailKeyTable, TheTableListsTheCommandsInOrderAndItsKeyTexts) {
    TkvRetailShortcuts table;
    EXPECT_EQ(table.KeyTexts().size(), 153);
    EXPECT_EQ(table.KeyTexts().front(), "F1");
    EXPECT_EQ(table.KeyTexts().back(), "Shift+Ctrl+Z");
    table.RegisterCommands(false);
    // RegisterCommands may run again on the same table, as it does below with true, while
    // RegisterCommand refuses a caption already held.
    ASSERT_EQ(table.Commands().size(), 24u);  // the serial-number command only with serial numbers on
    EXPECT_EQ(table.Commands().front().Name, "零售配置");
    EXPECT_EQ(table.Commands()[18].Name, "结算");
    // 结算 is listed with the others, but its key cannot be changed.
    EXPECT_FALSE(table.Commands()[18].Command->Bindable);
    table.RegisterCommands(true);
    EXPECT_EQ(table.Commands().back().Name, "输入序列号");
    // a till without a file of its own takes the keys shipped with the program: every bindable
    // command has one, F1 the settings whose page lists them
    table.LoadShortcuts();
    ASSERT_NE(table.FindByShortcut("F1"), nullptr);
    EXPECT_EQ(table.FindByShortcut("F1")->Name, "零售配置");
    EXPECT_EQ(table.FindByShortcut("Ctrl+W")->Name, "切换特价");
    std::set<QString> keys;
    for (const auto& r : table.Commands()) {
        EXPECT_EQ(r.Command->Bindable, !r.ShortcutText.isEmpty()) << r.Name.toStdString();
        if (!r.ShortcutText.isEmpty()) {
            EXPECT_TRUE(table.KeyTexts().contains(r.ShortcutText)) << r.ShortcutText.toStdString();
            // insert reports false for a text already in the set, which means two commands share a
            // key.
            EXPECT_TRUE(keys.insert(r.ShortcutText).second) << r.ShortcutText.toStdString() << " bound twice";
        }
    }
    // Taking the shipped keys only reads them; no file is written until WriteShortcuts.
    EXPECT_FALSE(std::filesystem::exists(TkvRetailShortcuts::ShortcutsFile()));
    // a caption registered twice is refused
    kvsystemtest::Dialogs dialogs(TkvAnswer::Yes);
    // The refusal shows its tip and then throws. This fixture has no client, so the test makes its
    // own Dialogs to catch the tip.
    EXPECT_THROW(table.RegisterCommand(RetailCommandRows().front()), TkvSilentAbort);
    EXPECT_EQ(dialogs.LastTip(), "零售配置已经注册过！");
}

TEST_F(RetailKeyTable, BindingsSurviveTheFileAndTheTextWins) {
    {
        // The first table ends with its block, so the second can know the bindings only from the
        // file.
        TkvRetailShortcuts table;
        table.RegisterCommands(false);
        table.SetShortcutText("切换零售/退货模式", "F7");  // a caption that is no XML name
        // Key texts are matched without regard to case: this one is found below as Ctrl+Q and as
        // CTRL+Q.
        table.SetShortcutText("修改数量", "ctrl+q");
        // 16384 for Ctrl plus 78 for N, found below by its text Ctrl+N.
        table.SetShortcut("新单", 16384 + 78);
        table.WriteShortcuts();
    }
    TkvRetailShortcuts table;
    table.RegisterCommands(false);
    table.LoadShortcuts();
    ASSERT_NE(table.FindByShortcut("F7"), nullptr);
    EXPECT_EQ(table.FindByShortcut("F7")->Name, "切换零售/退货模式");
    EXPECT_EQ(table.FindByShortcut("Ctrl+Q")->Name, "修改数量");
    EXPECT_TRUE(table.IsShortcutTextUsed("CTRL+Q"));
    EXPECT_EQ(table.FindByShortcutText("Ctrl+N")->Name, "新单");

    // the text wins over a value it disagrees with; unknown captions change nothing
    {
        std::ofstream f(TkvRetailShortcuts::ShortcutsFile());
        // 116 is F5 (F2 is 113), yet the text says F6, so 挂单 lands on F6 and F5 stays free. 输入序列号
        // claims F6 too, but it is not registered with false and is passed over.
        f << "<?xml version=\"1.0\" encoding=\"utf-8\"?><kvRetailShortcuts>"
             "<挂单 Shortcut=\"116\" ShortcutText=\"F6\"/><输入序列号 Shortcut=\"117\" ShortcutText=\"F6\"/></kvRetailShortcuts>";
    }
    TkvRetailShortcuts again;
    again.RegisterCommands(false);
    again.LoadShortcuts();
    EXPECT_EQ(again.FindByShortcut("F6")->Name, "挂单");
    EXPECT_EQ(again.FindByShortcut("F5"), nullptr);

    // a Shortcut that is no number stops the reading
    {
        std::ofstream f(TkvRetailShortcuts::ShortcutsFile());
        f << "<?xml version=\"1.0\" encoding=\"utf-8\"?><kvRetailShortcuts><挂单 Shortcut=\"x\" ShortcutText=\"F6\"/></kvRetailShortcuts>";
    }
    // Making the table is enough to throw, because the constructor already reads the file.
    EXPECT_THROW(TkvRetailShortcuts(), std::runtime_error);
}

TEST(RetailRounding, TheTotalIsRoundedAsTheSettingsSay) {
    using T = TkvRetailRoundType;
    // The fraction is the amount less the rounded total: 12.35 - 12.4 = -0.05. In these cases
    // rrtRoundUp goes by the first dropped digit alone: at 0 decimals 12.20 becomes 13, but 12.05
    // stays 12.
    const struct {
        T type;
        int decimals;
        const char* amount;
        const char* rounded;
        const char* fraction;
    } cases[] = {
        {T::rrtRoundUpDown, 1, "12.34", "12.3", "0.04"}, {T::rrtRoundUpDown, 1, "12.35", "12.4", "-0.05"},
        {T::rrtRoundUp, 0, "12.05", "12", "0.05"},       {T::rrtRoundUp, 0, "12.20", "13", "-0.8"},
        {T::rrtRoundUp, 2, "12.3401", "12.34", "0.0001"}, {T::rrtRoundDown, 2, "12.349", "12.34", "0.009"},
        {T::rrtRoundDown, 0, "99.99", "99", "0.99"},     {T::rrtNone, 1, "12.34", "12.34", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // Starts at 0.0123, so the 0 expected for rrtNone shows that the function writes the
        // fraction even when it rounds nothing.
        Numeric fraction(123, 4);
        const Numeric r = bill::RoundRetailAmount(c.type, c.decimals, fraction, Numeric::parse(c.amount));
        EXPECT_EQ(r, Numeric::parse(c.rounded));
        EXPECT_EQ(fraction, Numeric::parse(c.fraction));
    }
}

} // namespace
