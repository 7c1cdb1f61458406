// What kvQueries' tests share: the module client of ModuleClientFixture.hpp with kvQueries started
// and its screens registered, the known bills of March 2026 of db/tests' report fixture posted into
// the demo account set, and the rows a screen shows set beside a direct select of its procedure with
// the parameters the screen sent.
#pragma once

#include "ModuleClientFixture.hpp"

#include "fuQueryAction.hpp"
#include "hckvQueriesController.hpp"
#include "report_fixture.hpp"

#include "kv/client/ClientConfig.hpp"
#include "kv/client/ServiceProxy.hpp"

#include <QTableView>

#include <cmath>
#include <sstream>

namespace kvqueriestest {

using namespace kv::client;
using namespace kv::queries;
using kvclienttest::Screenshot;
using Rows = std::vector<std::string>;

inline const QDate kMarchBegin(2026, 3, 1), kMarchEnd(2026, 3, 31);

// A number as text with four decimals (so "1", "1.0" and "1.0000" compare equal); other text as it is.
inline std::string Norm(const std::string& text) {
    if (text == "<null>") return {};
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || text.find_first_of("0123456789") == std::string::npos) {
        // a text as plain SQL reads it: without the blanks a CHAR pads it with
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::ostringstream o;
    o.setf(std::ios::fixed);
    o.precision(4);
    o << (std::fabs(v) < 0.00005 ? 0.0 : v);
    return o.str();
}

class QueriesClient : public kvsystemtest::ModuleClient {
protected:
    QueriesClient() : ModuleClient(TkvAnswer::Ok) {}
    // With `bills` the report fixture's March is posted first.
    void Start(bool bills) {
        ModuleClient::SetUp();
        if (HasFatalFailure()) return;
        Framework().GetLookupInterface().LoadAllLookups();
        controller->RegisterModuleActions();
        module = StartQueriesModule();
        module->RegisterModuleActions();
        if (bills) {
            att_ = server.Attach();
            book_ = std::make_unique<zembra::db::posting::Book>(att_);
            fix.build(*book_);
        }
    }
    void SetUp() override { Start(true); }
    void TearDown() override {
        CloseScreens();
        StopQueriesModule();
        book_.reset();
        if (att_.attached()) att_.detach();
        ModuleClient::TearDown();
    }
    // Logs in again as an employee (password 123456) who may open the screens of `actions`.
    void LoginAs(std::int64_t user, std::initializer_list<std::int64_t> actions) {
        for (std::int64_t action : actions) SetPermit(user, action, 1);
        ModuleClient::LoginAs(std::to_string(user).c_str(), "123456");
        Framework().GetLookupInterface().LoadAllLookups();
    }
    // Opens a screen by caption, sized and shown; nullptr when it did not open.
    TfmQueryAction* Open(const QString& caption, QSize size = {1024, 700}) {
        if (!ActionController().ExecuteAction(caption)) return nullptr;
        return Shown(caption, size);
    }
    // The form of an open screen, sized and shown.
    TfmQueryAction* Shown(const QString& caption, QSize size = {1024, 700}) {
        auto* action = ActionController().OpenAction(caption);
        auto* form = action ? qobject_cast<TfmQueryAction*>(action->Form()) : nullptr;
        if (form) {
            form->resize(size);
            form->show();
            QCoreApplication::processEvents();
        }
        return form;
    }
    // Screenshots of the screen at the two screen sizes, "<name>-1024x768" and "<name>-1366x768".
    static void ScreenshotsAtBothSizes(QWidget* form, const QString& name) {
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            form->resize(size);
            QCoreApplication::processEvents();
            Screenshot(form, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
        }
    }
    static void March(TfmQueryAction& form) {
        form.edBeginDate->setDate(kMarchBegin);
        form.edEndDate->setDate(kMarchEnd);
    }
    // The rows the screen holds (the filter's too), every field of the result, numbers normalised.
    static Rows ShownRows(TfmQueryAction& form, bool visibleOnly = false) {
        Rows out;
        auto& ds = form.Rows();
        const bool filtered = ds.filtered();
        if (!visibleOnly) ds.setFiltered(false);
        for (std::size_t r = 0; r < ds.recordCount(); ++r) {
            std::string line;
            const auto& row = ds.visibleRow(r).values;
            for (std::size_t f = 0; f < row.size(); ++f) line += (f ? "|" : "") + Norm(row[f].asString());
            out.push_back(line);
        }
        if (!visibleOnly) ds.setFiltered(filtered);
        return out;
    }
    // A field of every row the screen holds.
    static std::vector<double> Column(TfmQueryAction& form, const char* field) {
        std::vector<double> out;
        auto& ds = form.Rows();
        const int f = ds.fieldIndex(field);
        for (std::size_t r = 0; f >= 0 && r < ds.recordCount(); ++r) {
            const auto& v = ds.visibleRow(r).values[static_cast<std::size_t>(f)];
            out.push_back(v.isNull() ? 0 : v.asDouble());
        }
        return out;
    }
    static double Sum(TfmQueryAction& form, const char* field) {
        double s = 0;
        for (double v : Column(form, field)) s += v;
        return s;
    }
    // The literal of a parameter value in SQL.
    static std::string Literal(const QVariant& v) {
        if (!v.isValid() || v.isNull()) return "NULL";
        switch (v.typeId()) {
        case QMetaType::QDate: return "'" + v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "'";
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool: return std::to_string(v.toLongLong());
        case QMetaType::Double: return std::to_string(v.toDouble());
        default: {
            std::string s = v.toString().toStdString(), q = "'";
            for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
            return q + "'";
        }
        }
    }
    // The same rows by a direct select of the screen's procedure with the parameters it sent (the
    // session's shop, and the user where the query service sets him: `user`, 0 seeing everything),
    // the screen's fields in order.
    Rows Direct(TfmQueryAction& form, std::int64_t user = 0) {
        const std::string proc = form.Result().LogicalName().toUpper().toStdString();
        const Rows inputs = Sql("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = '" + proc +
                                "' AND RDB$PARAMETER_TYPE = 0 ORDER BY RDB$PARAMETER_NUMBER");
        std::string call = proc + "(";
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const QString name = QString::fromStdString(inputs[i]);
            std::string value = "NULL";
            if (name == "ASHOPID" || name == "SHOPID" || name == "SHOP_ID" || name == "ASHOP_ID")
                value = std::to_string(ClientConfig().ShopId);
            else if (name == "AUSERID") value = std::to_string(user);
            else if (const auto* e = form.ParamObject().Find(name)) value = Literal(e->value);
            call += (i ? ", " : "") + value;
        }
        std::string fields;
        for (const auto& f : form.Rows().fields()) fields += (fields.empty() ? "" : ", ") + f.name;
        Rows rows = Sql("SELECT " + fields + " FROM " + call + ")");
        for (auto& r : rows) r = NormRow(r);
        return rows;
    }
    // A row of a plain read with each cell normalised, empty cells kept.
    static std::string NormRow(const std::string& row) {
        std::string out;
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = row.find('|', from);
            out += Norm(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            out += "|";
            from = bar + 1;
        }
        return out;
    }
    // A field of every row shown (the filter applied) as text, sorted.
    static std::vector<std::string> Texts(TfmQueryAction& form, const char* field) {
        std::vector<std::string> out;
        auto& ds = form.Rows();
        const int f = ds.fieldIndex(field);
        for (std::size_t r = 0; f >= 0 && r < ds.recordCount(); ++r) out.push_back(ds.visibleRow(r).values[static_cast<std::size_t>(f)].asString());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Posts (or reverses) a saved bill through the bill service, as a bill screen does; answers the
    // reversing copy's id (0 for a posting).
    static std::int64_t Post(std::int64_t id, bool redWord = false) {
        ::kvLibrary::BillPostInfo info;
        info.BillId = id;
        info.IsRedWord = redWord;
        info.RedWordBillId = redWord ? ServiceProxy().GetSystemService().GetId() : 0;
        info.IgnorOverCredit = true;
        ServiceProxy().GetBillService().PostBill(info);
        return info.RedWordBillId;
    }

    // Where a test posts bills of its own (with `bills`).
    zembra::db::posting::Book& PostingBook() { return *book_; }

    QStringList& tips = dialogs.tips;  // every message box the screens showed
    TkvQueriesController* module = nullptr;
    zembra::db::report::Fixture fix;

private:
    zembra::fb::Attachment att_;
    std::unique_ptr<zembra::db::posting::Book> book_;
};

} // namespace kvqueriestest
