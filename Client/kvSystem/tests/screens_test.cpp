// docs/screens.md is the list of every screen of the five modules, built or waiting, as the loaded
// modules give it: the test loads every built module, writes the list and compares it with the
// checked-in file, naming the first line that differs. ZEMBRA_WRITE_SCREENS=1 writes the file anew.
#include "ClientFixture.hpp"

#include "zembra/testing/CheckedInText.hpp"
#include "zembra/testing/TestPaths.hpp"

#include <fstream>
#include <sstream>

namespace kvclienttest {
namespace {

// The test loads the modules through TkvFramework and TkvModuleManager and walks their controllers
// once. During that walk it turns each listed screen into a table row and counts it as built or
// waiting. The same walk checks the rows against ActionRepository(), so a registered action cannot
// drop out of the list. Once the counts are final, the heading and the rows are joined into one
// text, which is then either written to screens.md or compared with it. KindName gives the word
// for the kind column.
const char* KindName(TkvScreenKind kind) {
    switch (kind) {
        case TkvScreenKind::MasterData: return "master data";
        case TkvScreenKind::Bill: return "bill";
        case TkvScreenKind::Report: return "report";
        // Leaves the switch for the shared return, which also serves a value that matches no case.
        case TkvScreenKind::Screen: break;
    }
    return "screen";
}

TEST(ScreenList, TheCheckedInListIsWhatTheLoadedModulesGive) {
    TempFolder data("kvscreens-data-");
    // Set before the framework starts, so code that reads the variable from then on finds the
    // temporary folder.
    qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.Path().string()));
    TkvModuleManager manager{fs::path(zembra::testing::TestPath("Modules"))};
    TkvFramework::InitFramework(manager);
    manager.LoadSysModules();
    // The comparison is ordered, so a different load order fails here as well as a module that did
    // not load.
    ASSERT_EQ(manager.LoadedModules(), (QStringList{"kvSystem", "kvBaseInfo", "kvBillActions", "kvQueries", "kvRetail"}));

    std::ostringstream rows;
    int built = 0, waiting = 0;
    for (const auto* controller : manager.Controllers()) {
        const auto screens = controller->ListScreens();
        ASSERT_FALSE(screens.empty()) << controller->ModuleName().toStdString() << " lists no screens";
        QStringList listed;
        for (const auto& s : screens) {
            listed << s.caption;
            (s.built ? built : waiting)++;
            // a built screen names the file that declares it; a waiting one has only its caption
            if (s.built) EXPECT_TRUE(s.declaredIn.endsWith(QLatin1String(".cpp")) || s.declaredIn.endsWith(QLatin1String(".hpp")))
                << s.caption.toStdString() << ": " << s.declaredIn.toStdString();
            // A waiting row keeps its empty cells so the columns still line up, for example "| X |
            // kvRetail |  |  | waiting |".
            rows << "| " << s.caption.toStdString() << " | " << controller->ModuleName().toStdString() << " | "
                 << (s.built ? KindName(s.kind) : "") << " | " << (s.built ? "`" + s.declaredIn.toStdString() + "`" : std::string()) << " | "
                 << (s.built ? "built" : "waiting") << " |\n";
        }
        // every action the module registered is one of its listed rows, listed as built
        for (const auto& a : ActionRepository().GetFullActionList()) {
            // The repository holds the actions of all loaded modules together, so those of the
            // others are passed over here.
            if (a.Module != controller->ModuleName()) continue;
            const auto row = std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.caption == a.Caption; });
            EXPECT_TRUE(row != screens.end() && row->built) << a.Caption.toStdString() << " is registered but not listed as built";
        }
        // removeDuplicates returns how many entries it took out, so 0 means no caption occurs
        // twice within this module. The same caption in two modules is not caught.
        EXPECT_EQ(listed.removeDuplicates(), 0) << controller->ModuleName().toStdString();
    }
    TkvFramework::Done();

    // Put together only after the loop, because the totals stand above the table: 3 built and 2
    // waiting give "5 screens: 3 built, 2 waiting."
    std::ostringstream text;
    text << "# Screens\n\n"
            "Every screen of the five client modules in each module's order of registration: its caption, module, kind,\n"
            "the file that declares it, and whether it is built or still waiting (a waiting row has only its caption and is\n"
            "not registered, so no menu offers it). Written by the test `ScreenList.TheCheckedInListIsWhatTheLoadedModulesGive`\n"
            "(kvSystemClient_tests), which fails while this file differs from what the modules give. To refresh it after\n"
            "adding or moving a screen:\n\n"
            "    ZEMBRA_WRITE_SCREENS=1 build/Client/kvSystem/tests/kvSystemClient_tests --gtest_filter='ScreenList.*'\n\n"
         << built + waiting << " screens: " << built << " built, " << waiting << " waiting.\n\n"
         << "| Screen | Module | Kind | Declared in | State |\n|---|---|---|---|---|\n"
         << rows.str();

    const fs::path file = fs::path(zembra::testing::TestPath("Docs")) / "screens.md";
    // Only the presence of the variable counts, so an empty value or 0 also writes the file, and
    // the test then ends without comparing.
    if (qEnvironmentVariableIsSet("ZEMBRA_WRITE_SCREENS")) {
        std::ofstream(file, std::ios::binary) << text.str();
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file << " is missing: write it with ZEMBRA_WRITE_SCREENS=1";
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string checkedIn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zembra::testing::ExpectCheckedInText(checkedIn, text.str(), file.string(), "the loaded modules",
                                         "ZEMBRA_WRITE_SCREENS=1 build/Client/kvSystem/tests/kvSystemClient_tests --gtest_filter='ScreenList.*'");
}

} // namespace
} // namespace kvclienttest
