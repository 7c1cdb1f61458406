// The web stock page in the test process: a fresh demo account set "演示账套" served by the data
// module and the web server on ephemeral ports of 127.0.0.1, an HTTP client, plain SQL on the
// same database, and every server log line kept for inspection.
#pragma once

#include "kv/posting/BillService.hpp"
#include "kv/server/ServerObject.hpp"
#include "kv/shared/PasswordHash.hpp"
#include "kv/testsupport/DemoServer.hpp"
#include "kv/web/WebServer.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace webtest {

inline constexpr const char* kProfile = "演示账套";
inline constexpr std::int64_t kZhangWei = 10101;  // demo employee, password "123456"
inline constexpr std::int64_t kLiNa = 10102;
inline constexpr std::int64_t kChenJing = 10105;
inline constexpr std::int64_t kMainStore = 10301;  // 总仓
inline constexpr std::int64_t kShopStore = 10302;  // 门店仓
inline constexpr std::int64_t kReturnStore = 10303;  // 退货仓

class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::posting::RegisterBillServices();
        demo_ = std::make_unique<kv::testsupport::DemoServer>("zembra-web-");
        demo_->AttachEvents();
        demo_->Events().Subscribe([this](const kv::app::ServerEvent& e) {
            if (e.message != kv::server::WM_SERVER_LOG) return;
            std::lock_guard lock(logMutex_);
            log_.push_back(e.first + " " + e.second);
        });
        demo_->MakeModule("");  // the demo database is found under its own name, 演示账套
        StartWeb();
    }
    void TearDown() override {
        web_.reset();
        demo_.reset();
    }

    // `ownClock`: the sessions' time is the test's (Advance), not the machine's.
    void StartWeb(std::chrono::milliseconds sessionTimeout = std::chrono::milliseconds(600000),
                  std::chrono::milliseconds sessionLifetime = std::chrono::hours(12), bool ownClock = false) {
        web_.reset();
        kv::web::WebServerOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.sessionTimeout = sessionTimeout;
        options.sessionLifetime = sessionLifetime;
        if (ownClock) options.now = [this] { return clockStart_ + std::chrono::minutes(clockMinutes_.load()); };
        web_ = std::make_unique<kv::web::TWebServer>(demo_->Module(), options);
    }

    httplib::Client Http() {
        httplib::Client c("127.0.0.1", web_->Port());
        c.set_read_timeout(30);
        return c;
    }

    // Posts the login form as the browser does after the account set's users were listed.
    httplib::Result Login(const std::string& user, const std::string& password, const std::string& profile = kProfile) {
        return Http().Post("/login", httplib::Params{{"listed", profile}, {"profile", profile}, {"user", user},
                                                      {"password", password}, {"action", "login"}});
    }
    // A logged-in session's cookie header value ("ZEMBRA_SESSION=...").
    std::string LoginCookie(std::int64_t user = kZhangWei, const std::string& password = "123456") {
        auto res = Login(std::to_string(user), password);
        if (!res || res->status != 303) throw std::runtime_error("login failed");
        return SessionCookie(*res);
    }
    static std::string SessionCookie(const httplib::Response& res) {
        const std::string set = res.get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }
    httplib::Result Get(const std::string& path, const std::string& cookie = {}) {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return Http().Get(path, headers);
    }
    // The page's form token.
    static std::string Token(const std::string& body) {
        std::smatch m;
        return std::regex_search(body, m, std::regex(R"re(name="token" value="([0-9a-f]+)")re")) ? m[1].str() : std::string();
    }

    // The stock grid of a page: goods id -> quantity as shown.
    static std::map<std::int64_t, double> GridQuantities(const std::string& body) {
        std::map<std::int64_t, double> rows;
        static const std::regex row(R"re(<tr data-goods="(\d+)">.*?<td class="num qty">([^<]*)</td>)re");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
            rows[std::stoll((*it)[1])] = std::stod((*it)[2]);
        return rows;
    }

    // Plain SQL on the account set's database.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        auto att = demo_->Attach();
        return zembra::db::queryRows(att, sql);
    }
    void Execute(const std::string& sql) {
        auto att = demo_->Attach();
        zembra::fb::Transaction tr(att);
        att.executeImmediate(tr, sql);
        tr.commit();
    }
    // The stock of a storehouse by plain SQL: goods id -> quantity, for the goods of these classes
    // (none: every goods).
    std::map<std::int64_t, double> StockBySql(std::int64_t store, const std::string& classIds = {}) {
        std::map<std::int64_t, double> rows;
        for (const auto& r : Rows("SELECT S.GOODSID, SUM(S.QTY) FROM STOCK S JOIN GOODS G ON G.ID_ = S.GOODSID WHERE S.STOREHOUSE_ID = " +
                                  std::to_string(store) + (classIds.empty() ? "" : " AND G.GOODSCLASS_ID IN (" + classIds + ")") +
                                  " GROUP BY S.GOODSID"))
            rows[std::stoll(r[0])] = std::stod(r[1]);
        return rows;
    }

    void Advance(std::chrono::minutes by) { clockMinutes_ += by.count(); }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::unique_ptr<kv::testsupport::DemoServer> demo_;
    std::unique_ptr<kv::web::TWebServer> web_;
    const std::chrono::steady_clock::time_point clockStart_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> clockMinutes_{0};
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace webtest
