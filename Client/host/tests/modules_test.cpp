// Loading the client modules: the fixed list and order, absent modules skipped, bad ones refused by
// name, nothing loaded from outside the module folder, and every started module stopped, the last
// loaded first.
#include "ClientFixture.hpp"

#include <fstream>

namespace kvclienttest {
namespace {

struct LoadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // {name in the module folder, fixture file}
    QStringList loaded;
    bool retail;
    std::string error;  // the refusal names this; empty: no refusal
    const char* stopped; // the modules that stopped, in order: a refused one at once, the rest at the framework's end
};

TEST(ClientModules, LoadOrderSkipsAbsentModulesAndRefusesBadOnesByName) {
    const std::vector<LoadCase> cases{
        {"every module, files listed out of order",
         {{"kvRetail.so", "kvRetail.so"}, {"kvBillActions.so", "kvBillActions.so"}, {"kvBaseInfo.so", "kvBaseInfo.so"}, {"kvSystem.so", "kvSystem.so"}},
         {"kvSystem", "kvBaseInfo", "kvBillActions", "kvRetail"}, true, "", "kvRetail kvBillActions kvBaseInfo kvSystem "},
        {"retail not installed", {{"kvSystem.so", "kvSystem.so"}, {"kvBaseInfo.so", "kvBaseInfo.so"}}, {"kvSystem", "kvBaseInfo"}, false, "",
         "kvBaseInfo kvSystem "},
        {"a library without the exports", {{"kvSystem.so", "kvSystem.so"}, {"kvQueries.so", "NoExports.so"}}, {"kvSystem"}, false,
         "kvQueries", "kvSystem "},
        {"a module that cannot be stopped", {{"kvSystem.so", "kvSystem.so"}, {"kvBaseInfo.so", "WithoutStop.so"}}, {"kvSystem"}, false,
         "模块 kvBaseInfo 不是本系统的模块：缺少导出函数 HYStopModule", "kvSystem "},
        {"a file that is no library", {{"kvSystem.so", "kvSystem.so"}, {"kvBaseInfo.so", ""}}, {"kvSystem"}, false, "kvBaseInfo", "kvSystem "},
        {"a module whose registration refuses a declaration",
         {{"kvSystem.so", "kvSystem.so"}, {"kvQueries.so", "RefusedDeclaration.so"}}, {"kvSystem"}, false,
         "模块 kvQueries 的声明有误，未载入：the report \"测试报表\" reads values it has no control for (parameter ASTORE: edStore)",
         "kvQueries kvSystem "},
        {"an unlisted module in the folder", {{"kvSystem.so", "kvSystem.so"}, {"kvExtra.so", "kvRetail.so"}}, {"kvSystem"}, false, "",
         "kvSystem "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qunsetenv("ZEMBRA_FIXTURE_STOPS");
        TempFolder folder("kvmodules-");
        for (const auto& [as, fixture] : c.files) {
            if (fixture.empty()) std::ofstream(folder.Path() / as) << "not a shared library";
            else CopyFixture(folder.Path(), as, fixture);
        }
        TkvModuleManager modules(folder.Path());
        TkvFramework::InitFramework(modules);
        QStringList before;
        modules.OnBeforeLoadModule = [&](const QString& m, bool&) { before << m; };
        std::string error;
        try {
            modules.LoadSysModules();
        } catch (const TkvModuleLoadError& e) {
            error = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(before, c.loaded);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        EXPECT_EQ(modules.LoadedModules(), c.loaded);
        EXPECT_EQ(modules.RetailLoaded(), c.retail);
        // Every listed module that is not there is named in the log.
        for (const QString& m : QStringList{"kvSystem", "kvBaseInfo", "kvBillActions", "kvQueries", "kvRetail"}) {
            const bool present = std::any_of(c.files.begin(), c.files.end(), [&](const auto& f) { return f.first == m.toStdString() + ".so"; });
            if (!present && c.error.empty())
                EXPECT_TRUE(modules.LoadLog().filter(m).size() == 1) << m.toStdString() << " skipped without a log line";
        }
        // The actions come from the loaded modules only, each marked with its module.
        for (const auto& a : ActionRepository().GetFullActionList()) EXPECT_TRUE(c.loaded.contains(a.Module)) << a.Caption.toStdString();
        if (c.loaded.contains("kvRetail")) EXPECT_NE(ActionRepository().FindAction(QStringLiteral("VIP管理")), nullptr);
        TkvFramework::Done();
        EXPECT_EQ(qgetenv("ZEMBRA_FIXTURE_STOPS").toStdString(), c.stopped);
        EXPECT_TRUE(modules.LoadedModules().isEmpty());
    }
}

TEST(ClientModules, CopiesOutsideTheModuleFolderNeverLoad) {
    // The module folder lacks kvBaseInfo; copies lie in the working directory and in a relative
    // "modules" folder under it.
    TempFolder work("kvmodules-cwd-");
    TempFolder folder("kvmodules-");
    CopyFixture(folder.Path(), "kvSystem.so", "kvSystem.so");
    CopyFixture(work.Path(), "kvBaseInfo.so", "kvBaseInfo.so");
    CopyFixture(work.Path() / "modules", "kvBaseInfo.so", "kvBaseInfo.so");
    CopyFixture(work.Path() / "modules", "kvSystem.so", "kvSystem.so");
    const fs::path before = fs::current_path();
    fs::current_path(work.Path());
    {
        TkvModuleManager modules(folder.Path());
        TkvFramework::InitFramework(modules);
        modules.LoadSysModules();
        EXPECT_EQ(modules.LoadedModules(), QStringList{"kvSystem"});
        TkvFramework::Done();
    }
    {
        // A folder given relative to the working directory is not the program's: nothing loads.
        TkvModuleManager modules(fs::path("modules"));
        TkvFramework::InitFramework(modules);
        modules.LoadSysModules();
        EXPECT_TRUE(modules.LoadedModules().isEmpty());
        EXPECT_EQ(modules.LoadLog().size(), 5);
        TkvFramework::Done();
    }
    fs::current_path(before);
    // The default folder is the one beside the running program.
    EXPECT_EQ(TkvModuleManager::DefaultModuleFolder(), fs::read_symlink("/proc/self/exe").parent_path() / "modules");
}

} // namespace
} // namespace kvclienttest
