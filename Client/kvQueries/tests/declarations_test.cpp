// Every report declaration of the module against the server it runs on and the form it builds: a
// procedure's parameters are its inputs and its columns its outputs, every drill-down opens a
// registered screen, and every value source names something the screen's form has.
#include "QueriesFixture.hpp"

#include "QuerySources.hpp"

#include <algorithm>
#include <set>

namespace kvqueriestest {
namespace {

class Declarations : public QueriesClient {
protected:
    void SetUp() override { Start(false); }
    // The procedure's parameters of `type` (0 inputs, 1 outputs), in capitals.
    std::set<std::string> Parameters(const std::string& procedure, int type) {
        std::set<std::string> names;
        for (const auto& n : Sql("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = '" + procedure +
                                 "' AND RDB$PARAMETER_TYPE = " + std::to_string(type)))
            names.insert(n);
        return names;
    }
    static std::string Upper(const char* text) {
        std::string s(text);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return s;
    }
};

TEST_F(Declarations, EveryReportMatchesItsProcedureItsDrillTargetsAndItsForm) {
    ASSERT_GE(QueryScreens().size(), 100u);
    for (const auto& screen : QueryScreens()) {
        const std::string where = screen.caption;
        SCOPED_TRACE(where);
        ASSERT_TRUE(ActionController().ExecuteAction(QString::fromUtf8(screen.caption))) << where;
        auto* action = ActionController().OpenAction(QString::fromUtf8(screen.caption));
        auto* form = action ? qobject_cast<TfmQueryAction*>(action->Form()) : nullptr;
        ASSERT_NE(form, nullptr) << where;
        // a parameter is an input and a column an output of a procedure the form reads (a form of its
        // own may switch to another one, and work columns out itself)
        if (QString::fromLatin1(screen.method).compare(QLatin1String("ExecuteQueryBySP"), Qt::CaseInsensitive) == 0) {
            std::set<std::string> inputs, outputs;
            for (const auto& name : form->LogicalNames()) {
                const std::string procedure = Upper(name.toLatin1().constData());
                const auto in = Parameters(procedure, 0), out = Parameters(procedure, 1);
                EXPECT_FALSE(out.empty()) << where << ": no procedure " << procedure;
                inputs.insert(in.begin(), in.end());
                outputs.insert(out.begin(), out.end());
            }
            for (const auto& p : screen.params) EXPECT_TRUE(inputs.count(Upper(p.name))) << where << ": " << screen.logicalName << " takes no " << p.name;
            for (const auto& c : screen.columns)
                EXPECT_TRUE(c.computed || outputs.count(Upper(c.field))) << where << ": " << screen.logicalName << " gives no " << c.field;
        }
        for (const auto& d : screen.drills)
            EXPECT_NE(ActionRepository().FindAction(QString::fromUtf8(d.target)), nullptr) << where << ": drill-down to " << d.target;
        // the sources against the form the screen builds (a form of its own may read sources of its own)
        const bool ownForm = static_cast<bool>(screen.makeForm);
        for (const auto& unknown : UnknownSources(screen, [&](std::string_view name) {
                 const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
                 return (ownForm && name.starts_with('@')) || form->LookupEdit(n) || form->CheckBox(n);
             }))
            ADD_FAILURE() << where << ": " << unknown;
        ActionController().CloseAction(QString::fromUtf8(screen.caption), false);
    }
}

// A source that names no control of a declared screen stops the screen from being registered.
TEST(ReportSources, AnUnknownSourceIsRefusedByName) {
    TkvQueryScreen s{.caption = "样例报表", .logicalName = "P_SAMPLE"};
    s.controls = {{.name = "edStoreHouse", .caption = "仓库", .kind = TkvControlKind::Storehouse}};
    s.params = {{.name = "ASTOREHOUSE_ID", .source = "edStoreHouse"}, {.name = "ABEGIN", .source = "@begin"}, {.name = "ASHOP", .source = "@shop"},
                {.name = "ANUMBER", .source = "edStoreHouse??0"}};
    EXPECT_NO_THROW(RefuseUnknownSources(s));
    const struct {
        const char* what;
        std::function<void(TkvQueryScreen&)> plant;
        const char* named;
    } cases[] = {
        {"a parameter's control", [](TkvQueryScreen& t) { t.params[0].source = "edStoreHouseId"; }, "parameter ASTOREHOUSE_ID: edStoreHouseId"},
        {"a form of source the engine does not read", [](TkvQueryScreen& t) { t.params[1].source = "@begn"; }, "parameter ABEGIN: @begn"},
        {"a drill-down value", [](TkvQueryScreen& t) { t.drills = {{.action = "actShowDetail", .caption = "明细", .target = "x", .params = {"StoreId=edStore"}}}; },
         "drill-down actShowDetail: edStore"},
        {"a drill-in entry", [](TkvQueryScreen& t) { t.drillIn = {"edGoods"}; }, "drill-in: edGoods"},
        {"a range bound", [](TkvQueryScreen& t) { t.params[1].source = "@range:@begin,edEnd"; }, "parameter ABEGIN: edEnd"},
    };
    for (const auto& c : cases) {
        TkvQueryScreen t = s;
        c.plant(t);
        try {
            RefuseUnknownSources(t);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("样例报表"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace kvqueriestest
