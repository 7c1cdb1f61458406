/*
 * Calls the shared helpers with literal inputs and compares what they return with literal results,
 * mostly in tables where a failing row prints its input and the loop goes on. The INI test writes
 * into a parsed file and parses the resulting text again, and the file test works on a real folder
 * under the system's temporary directory. The terminal list test is one sequence: each step counts
 * on the entries left by the steps before it. The version test changes state that later calls of
 * AppVersion() see, so it sets that state back at its end.
 */
#include "kv/shared/AppVersion.hpp"
#include "kv/shared/Files.hpp"
#include "kv/shared/Guid.hpp"
#include "kv/shared/IniFile.hpp"
#include "kv/shared/PosList.hpp"
#include "kv/shared/Text.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace {

struct PyCase {
    const char* text;
    const char* code;
};

TEST(GetPYCode, InitialsOfHanCharactersAndPassThroughOfTheRest) {
    const PyCase cases[] = {
        {"商店", "SD"},
        {"中国工商", "ZGGS"},
        {"A区-3号仓库", "AQ-3HCK"},
        {"abc 123", "ABC 123"},
        {"鑫犇淼喆堃燊", "XBMZKS"},       // rare characters of shop names
        {"\xF0\xA0\x80\x80", "H"},        // U+20000, beyond the basic plane
        {"\xE3\x90\x80", "Q"},            // U+3400, first of extension A
        {"龘𪚥", "DZ"},
        {"〇号", "〇H"},                  // no reading: kept as it is
        // a polyphonic character reads as it does in its word
        {"成本调整单", "CBTZD"}, {"批次调整单", "PCTZD"}, {"调拨单", "DBD"},
        {"现金银行余额表", "XJYHYEB"}, {"会计凭证", "KJPZ"}, {"系统重建", "XTCJ"}, {"重量", "ZL"},
        {"Ａ座é", "ＡZé"},                // full-width and accented letters are not ASCII: kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::GetPYCode(c.text), c.code) << c.text;
    // A byte that is not UTF-8 is kept, and the text after it still converts.
    EXPECT_EQ(kv::GetPYCode(std::string("\xFF") + "商"), std::string("\xFF") + "S");
    // A sequence cut short at the end is kept byte for byte.
    EXPECT_EQ(kv::GetPYCode("\xE9\x93"), "\xE9\x93");
}

TEST(CreateStringListFromString, SplitsAtSemicolons) {
    using List = std::vector<std::string>;
    EXPECT_EQ(kv::CreateStringListFromString(""), List{});
    EXPECT_EQ(kv::CreateStringListFromString("a"), List{"a"});
    EXPECT_EQ(kv::CreateStringListFromString("1;2;3"), (List{"1", "2", "3"}));
    // Three separators make four items, so empty ones in the middle and at the end count; only a
    // wholly empty text gives no item at all.
    EXPECT_EQ(kv::CreateStringListFromString("a;;b;"), (List{"a", "", "b", ""}));
    EXPECT_EQ(kv::CreateStringListFromString("~12~;~13~"), (List{"~12~", "~13~"}));
}

TEST(ParseIdList, TakesWholeNumbersOnlyAndRefusesWhatTheDatabaseWouldReadOtherwise) {
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(kv::ParseIdList(""), Ids{});
    // Spaces around a number are dropped and empty items skipped: five pieces here give three ids.
    EXPECT_EQ(kv::ParseIdList(" 101, 102 ,,103,"), (Ids{101, 102, 103}));
    EXPECT_EQ(kv::ParseIdList("9223372036854775807"), Ids{INT64_MAX});
    EXPECT_EQ(kv::FormatIdList({101, 990001}), "101,990001");
    // Each bad item follows a valid 101, so one of them refuses the whole list.
    // 9223372036854775808 is one more than the largest id accepted above, and a semicolon does not
    // separate ids.
    for (const char* bad : {"9.90001e5", "9e5", "1x", "0x10", "-5", "+5", "1 2", "9223372036854775808", "１２", "12;13"}) {
        try {
            (void)kv::ParseIdList(std::string("101,") + bad);
            // Without this line a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), std::string("编号列表中的“") + bad + "”不是有效的编号！");
        }
    }
}

TEST(CompareVersions, ComparesPartsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Missing parts count as 0, and a part that is not a number ranks above the number 5 and
    // compares without regard to case.
    const Case cases[] = {
        {"1.10", "1.9", 1},     // texts would put "1.10" first
        {"1.9", "1.10", -1},
        {"3.0.12", "3.0.12", 0},
        {"3.0", "3.0.0", 0},
        {"3.0.1", "3.0", 1},
        {"3.0.007", "3.0.7", 0},
        {"10.0", "9.99", 1},
        {"3.0.99999999999999999999", "3.0.100", 1}, // beyond 64 bits still compares
        {"3.0.beta", "3.0.5", 1},
        {"3.0.BETA", "3.0.beta", 0},
        {"", "0", 0},
    };
    for (const auto& c : cases) {
        const int r = kv::CompareVersions(c.a, c.b);
        // Only the sign of the result is tested: 7 becomes 1 - 0 = 1, and -3 becomes 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(IniFile, ReadsCaseInsensitivelyAndWritesBackKeepingComments) {
    // The text starts with a UTF-8 byte order mark and mixes CRLF with bare LF line ends; neither
    // may end up in a name or value.
    auto ini = kv::IniFile::parse("\xEF\xBB\xBF; settings\r\n[Server]\r\nPort = 8100\r\nName=服务器 一\r\n\r\n[Other]\nFlag=yes\nBad=12x\n");
    EXPECT_EQ(ini.readInteger("server", "PORT", 1), 8100);
    EXPECT_EQ(ini.readString("Server", "Name"), "服务器 一");
    EXPECT_TRUE(ini.readBool("other", "flag", false));
    // 12x is not read as 12: a value that is not wholly a number gives the default.
    EXPECT_EQ(ini.readInteger("Other", "Bad", 7), 7);
    EXPECT_EQ(ini.readString("Other", "Missing", "dflt"), "dflt");
    EXPECT_FALSE(ini.value("Nowhere", "Port").has_value());

    ini.writeInteger("SERVER", "port", 9000);
    ini.writeString("Server", "Added", "x");
    ini.writeString("New", "Key", "v");
    // Parsing the written text again checks what would be stored, not just what the object holds
    // in memory.
    const auto reread = kv::IniFile::parse(ini.text());
    EXPECT_EQ(reread.readInteger("Server", "Port", 0), 9000);
    EXPECT_EQ(reread.readString("Server", "Added"), "x");
    EXPECT_EQ(reread.readString("New", "Key"), "v");
    EXPECT_EQ(reread.readString("Server", "Name"), "服务器 一");
    EXPECT_NE(ini.text().find("; settings"), std::string::npos);
    // The added key stays inside its section, before the blank line that ends it.
    EXPECT_LT(ini.text().find("Added=x"), ini.text().find("[Other]"));
}

TEST(Files, AtomicWriteReplacesWholeFileWithTheGivenMode) {
    // The process id keeps runs at the same time apart; the count of entries below needs a folder
    // that nothing else writes to.
    const auto folder = std::filesystem::temp_directory_path() / ("kvfw_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "a.ini";
    kv::WriteFileAtomically(file, "first", 0600);
    kv::WriteFileAtomically(file, "second", 0600);
    EXPECT_EQ(kv::ReadWholeFile(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // A folder that does not exist: the error names it and nothing is created.
    EXPECT_THROW(kv::WriteFileAtomically(folder / "no" / "b.ini", "x"), std::runtime_error);
    std::filesystem::remove_all(folder);
}

TEST(Files, BareFileNames) {
    // "..QBK" passes because only the exact names "." and ".." are refused, not every name that
    // begins with dots.
    for (const char* ok : {"Demo.QBK", "银行_20240101.QBK", "a b.QBK", "..QBK"}) EXPECT_TRUE(kv::IsBareFileName(ok)) << ok;
    // Backslashes are refused too, although POSIX allows them in a file name.
    for (const char* bad : {"", ".", "..", "../x.QBK", "/etc/passwd", "sub/x.QBK", "..\\x.QBK", "C:\\x.QBK"})
        EXPECT_FALSE(kv::IsBareFileName(bad)) << bad;
}

TEST(Guid, TextFormRoundTrips) {
    const auto g = kv::Guid::parse("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // Bytes follow the order of the text; a little-endian layout of the first group would start
    // with 0xFF.
    EXPECT_EQ(g->bytes[0], 0x6F);
    EXPECT_EQ(kv::Guid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), g);
    // The third text lacks a hyphen but has an extra digit, so it keeps the right length of 38 and
    // only a check of hyphen positions refuses it.
    for (const char* bad : {"", "{6F9619FF-8B86-D011-B42D-00C04FC964F}", "{6F9619FF8B86-D011-B42D-00C04FC964FFF}",
                            "{6F9619FF-8B86-D011-B42D-00C04FC964FG}", "(6F9619FF-8B86-D011-B42D-00C04FC964FF)"})
        EXPECT_FALSE(kv::Guid::parse(bad)) << bad;
    EXPECT_FALSE(kv::SysGUID.isNull());
}

TEST(PosList, RegistersFindsReplacesAndRemoves) {
    kv::TkvPosList list;
    // Terminals 1 and 3 share the session {S1}, which the removal by session below relies on.
    list.AddPos({1, 10, "001", "张三", "{S1}"});
    list.AddPos({2, 11, "002", "李四", "{S2}"});
    list.AddPos({3, 10, "001", "张三", "{S1}"});
    EXPECT_EQ(list.FindPos(2)->UserName, "李四");
    EXPECT_FALSE(list.FindPos(4));

    list.AddPos({2, 12, "003", "王五", "{S3}"}); // the terminal is taken over: one entry still
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.FindPos(2)->UserId, 12);

    EXPECT_TRUE(list.RemovePosById(3));
    EXPECT_FALSE(list.RemovePosById(3));
    // Terminal 3 is put back so that {S1} holds two terminals again.
    list.AddPos({3, 10, "001", "张三", "{S1}"});
    EXPECT_EQ(list.RemovePos("{S1}"), 2u); // the session's terminals go with it
    ASSERT_EQ(list.Count(), 1u);

    // the holder sees its own session id; anyone else sees who holds it, never the holder's session id
    for (const auto& [viewer, sessionShown] : {std::pair{"{S3}", "{S3}"}, std::pair{"{S1}", ""}}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(list.ToXML(viewer).c_str()));
        // pugixml returns a null node for a missing child, and its attributes read as 0 or empty
        // text, so a wrong document fails the checks below without crashing.
        const auto pos = doc.child("PosList").child("Pos");
        EXPECT_EQ(pos.attribute("PosId").as_llong(), 2);
        EXPECT_EQ(pos.attribute("UserId").as_llong(), 12);
        EXPECT_STREQ(pos.attribute("UserName").as_string(), "王五");
        // An absent SessionId attribute also reads as empty text, so the second viewer's case
        // accepts either form.
        EXPECT_STREQ(pos.attribute("SessionId").as_string(), sessionShown) << viewer;
    }
}

TEST(AppVersion, ProductIdentity) {
    EXPECT_EQ(kv::AppVersion().GetProductName(), "Zembra");
    const auto version = kv::AppVersion().GetProductVersion();
    // rfind from position 0 can match only at the start, so 0 means "begins with"; the added dot
    // keeps 3.0 from matching 3.01.
    EXPECT_EQ(kv::TkvSysUtils::GetApplicationVersion().rfind(version + ".", 0), 0u);
    kv::AppVersion().InitializeVersion(1);
    EXPECT_EQ(kv::AppVersion().GetGoodsSeries(), 1);
    // Puts the series back to 0 for tests that run later in the same process.
    kv::AppVersion().InitializeVersion(0);
}

} // namespace
