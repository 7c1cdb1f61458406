// Every report declaration of the module against the server it runs on and the form it builds: a
// procedure's parameters are its inputs and its columns its outputs, a dataset's (ExecuteQuery)
// parameters are conditions the server takes and its columns the fields a query of it brings, every
// drill-down opens a registered screen, and every value source names something the screen's form has.
#include "QueriesFixture.hpp"

#include "QuerySources.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/stream.hpp"

#include <algorithm>
#include <set>

namespace kvqueriestest {
namespace {

namespace zd = zembra::data;
namespace rm = zembra::remoting;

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
    static bool ReadsDatasets(const TkvQueryScreen& screen) {
        return QString::fromLatin1(screen.method).compare(QLatin1String("ExecuteQuery"), Qt::CaseInsensitive) == 0;
    }
    // What the server does not know of a screen's parameters and columns, one text each: a
    // procedure's inputs and outputs from the database, a dataset's conditions and fields from the
    // query service itself (each parameter sent alone as a condition, which it refuses for a name
    // that is neither a field nor a condition column). `names` are what the form reads (a form of its
    // own may read more than one); a column the form works out itself is declared computed.
    std::vector<std::string> ServerFaults(const TkvQueryScreen& screen, const QStringList& names) {
        std::vector<std::string> faults;
        std::set<std::string> outputs;
        const auto taken = [&](const TkvParamDecl& p) {
            if (!ReadsDatasets(screen)) {
                for (const auto& name : names)
                    if (Parameters(Upper(name.toLatin1().constData()), 0).count(Upper(p.name))) return std::string();
                return std::string("no input of that name");
            }
            std::string refusal;
            for (const auto& name : names) {
                ::kvLibrary::kvQueryParam condition;
                condition.ParamName = p.name;
                condition.ParamValue = rm::Variant(rm::Null{});
                try {
                    ServiceProxy().GetQueryService().ExecuteQuery(name.toStdString(), ::kvLibrary::kvQueryParamList{condition});
                    return std::string();
                } catch (const std::exception& e) {
                    refusal = e.what();
                }
            }
            return refusal;
        };
        for (const auto& name : names) {
            const std::string n = name.toStdString();
            if (!ReadsDatasets(screen)) {
                const auto out = Parameters(Upper(n.c_str()), 1);
                if (out.empty()) faults.push_back("no procedure " + n);
                outputs.insert(out.begin(), out.end());
                continue;
            }
            try {
                auto sets = zd::readDatasets(ServiceProxy().GetQueryService().ExecuteQuery(n, ::kvLibrary::kvQueryParamList{}));
                if (sets.empty()) throw std::runtime_error("nothing read");
                for (const auto& f : sets.front().fields()) outputs.insert(Upper(f.name.c_str()));
            } catch (const std::exception& e) {
                faults.push_back("no dataset " + n + ": " + e.what());
            }
        }
        for (const auto& p : screen.params)
            if (const std::string refusal = taken(p); !refusal.empty()) faults.push_back(std::string("takes no ") + p.name + " (" + refusal + ")");
        for (const auto& c : screen.columns)
            if (!c.computed && !outputs.count(Upper(c.field))) faults.push_back(std::string("gives no ") + c.field);
        return faults;
    }
    // The screen of that caption, opened; nullptr when it does not open.
    TfmQueryAction* OpenForm(const char* caption) {
        if (!ActionController().ExecuteAction(QString::fromUtf8(caption))) return nullptr;
        auto* action = ActionController().OpenAction(QString::fromUtf8(caption));
        return action ? qobject_cast<TfmQueryAction*>(action->Form()) : nullptr;
    }
    // The reads of `names` the server refuses to the logged-in user because of who may read them (a
    // dataset or a report that declares no one, or not the screen that reads it), one text each.
    static std::vector<std::string> ReadRefusals(const TkvQueryScreen& screen, const QStringList& names) {
        std::vector<std::string> refusals;
        for (const auto& name : names) {
            try {
                if (ReadsDatasets(screen)) ServiceProxy().GetQueryService().ExecuteQuery(name.toStdString(), ::kvLibrary::kvQueryParamList{});
                else ServiceProxy().GetQueryService().ExecuteQueryBySP(name.toStdString(), ::kvLibrary::kvQueryParamList{});
            } catch (const std::exception& e) {
                const std::string what = e.what();
                if (what.find("不能读取") != std::string::npos || what.find("只有系统管理员可以读取") != std::string::npos)
                    refusals.push_back(name.toStdString() + ": " + what);
            }
        }
        return refusals;
    }
    static const TkvQueryScreen* Declared(const char* caption) {
        for (const auto& s : QueryScreens())
            if (std::string_view(s.caption) == caption) return &s;
        return nullptr;
    }
};

TEST_F(Declarations, EveryReportMatchesItsProcedureItsDrillTargetsAndItsForm) {
    ASSERT_GE(QueryScreens().size(), 100u);
    for (const auto& screen : QueryScreens()) {
        const std::string where = screen.caption;
        SCOPED_TRACE(where);
        auto* form = OpenForm(screen.caption);
        ASSERT_NE(form, nullptr) << where;
        // a parameter and a column against the procedure or the dataset the form reads (a form of
        // its own may switch to another one, and work columns out itself)
        for (const auto& fault : ServerFaults(screen, form->LogicalNames())) ADD_FAILURE() << where << ": " << screen.logicalName << " " << fault;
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

// A typo in a column or a parameter of a declaration is found against the server, for a screen of a
// procedure and one of a dataset alike: the check above fails on it.
TEST_F(Declarations, APlantedTypoInAColumnOrAParameterIsFound) {
    const struct {
        const char* caption;
        std::function<void(TkvQueryScreen&)> plant;
        const char* found;
    } cases[] = {
        {"销售统计(按单据)", [](TkvQueryScreen& s) { s.columns[0].field = "BILLDATEE"; }, "gives no BILLDATEE"},
        {"销售统计(按单据)", [](TkvQueryScreen& s) { s.params[1].name = "A.PARTNERID"; }, "takes no A.PARTNERID (找不到字段：A.PARTNERID)"},
        {"销售成本明细", [](TkvQueryScreen& s) { s.params[0].name = "A.Bill"; }, "takes no A.Bill"},
        {"采购统计(按商品)", [](TkvQueryScreen& s) { s.columns.back().field = "NOSUCHFIELD"; }, "gives no NOSUCHFIELD"},
        {"采购统计(按商品)", [](TkvQueryScreen& s) { s.params.back().name = "ANOSUCHINPUT"; }, "takes no ANOSUCHINPUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const TkvQueryScreen* declared = Declared(c.caption);
        ASSERT_NE(declared, nullptr);
        auto* form = OpenForm(c.caption);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(ServerFaults(*declared, form->LogicalNames()).empty());
        TkvQueryScreen planted = *declared;
        c.plant(planted);
        const auto faults = ServerFaults(planted, form->LogicalNames());
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults.front().substr(0, std::string(c.found).size()), c.found) << faults.front();
        ActionController().CloseAction(QString::fromUtf8(c.caption), false);
    }
}

// A clerk who may open every report screen (and holds no other right, nor "查看成本") reads what each
// of them reads: a report whose dataset or procedure does not declare its screen is refused him, and
// the walk names it; a dataset declared for no one is found so.
TEST_F(Declarations, AClerkWhoMayOpenEveryReportReadsEveryReportsData) {
    constexpr std::int64_t kClerk = 19901;  // a clerk of the main shop with no right yet, the demo clerk's password
    Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) SELECT 19901, '报表员', '19901', DEPARTMENT_ID, "
            "PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
    for (const auto& screen : QueryScreens()) SetPermit(kClerk, screen.id, 1);
    LoginAs(kClerk, {});
    for (const auto& screen : QueryScreens()) {
        SCOPED_TRACE(screen.caption);
        auto* form = OpenForm(screen.caption);
        ASSERT_NE(form, nullptr) << screen.caption;
        for (const auto& refusal : ReadRefusals(screen, form->LogicalNames())) ADD_FAILURE() << screen.caption << ": " << refusal;
        ActionController().CloseAction(QString::fromUtf8(screen.caption), false);
    }
    // planted: a report screen reading a dataset that declares no one
    const TkvQueryScreen* settlements = Declared("单据结算查询");
    ASSERT_NE(settlements, nullptr);
    const auto planted = ReadRefusals(*settlements, {QStringLiteral("MATERIALFLOWBILLPAYMENT")});
    ASSERT_EQ(planted.size(), 1u);
    EXPECT_EQ(planted.front(), "MATERIALFLOWBILLPAYMENT: 只有系统管理员可以读取“MATERIALFLOWBILLPAYMENT”！");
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
