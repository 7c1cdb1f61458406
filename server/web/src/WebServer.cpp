/*
 * Serves the login, stock and storehouse pages over HTTP inside the server process. Handlers run
 * on the library's pool threads and share one session list and one data reader held by Impl. A
 * page behind the login first calls RequireSession and then checks its class and storehouse
 * parameters; a helper that refuses has already written the response, so the handler must simply
 * return. The constructor sets up routes, binds the port and starts the listener thread, and the
 * destructor stops and joins it. RegisterWebServer gives the server a factory that builds all this
 * from the configuration.
 */
#include "kv/web/WebServer.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/app/ServerEvents.hpp"
#include "kv/shared/Text.hpp"
#include "kv/web/Pages.hpp"
#include "kv/web/StockData.hpp"
#include "kv/web/WebSessions.hpp"

#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <stdexcept>
#include <thread>

namespace kv::web {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kStaleForm = "表单已失效，请重新打开页面后再提交。";
// Takes two values: the kind of number first, then the text as it was sent.
constexpr const char* kNotWhole = "%s编号“%s”不是整数。";
constexpr const char* kUnknownStorehouse = "仓库“%s”不存在，或您没有使用它的权限。";
constexpr const char* kUnknownClass = "商品分类“%s”不存在。";

// A whole number exactly as typed: an optional "-" and digits, nothing else.
std::optional<std::int64_t> WholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // The pointer check refuses "12a", where parsing stops early, and the error code refuses a
    // number too large for 64 bits. A leading "+" or blank is refused too.
    if (text.empty() || r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    return value;
}

// The value of one cookie of the request's Cookie header; "" when it is not there.
std::string CookieValue(const httplib::Request& req, std::string_view name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    // For "a=1; b=2" the first part ends at the semicolon and the second, trimmed of its blank, at
    // the end of the header. The first cookie of the name wins, and its value may itself contain
    // "=".
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        const std::string part = kv::Trim(header.substr(at, end - at));
        const auto eq = part.find('=');
        if (eq != std::string::npos && std::string_view(part).substr(0, eq) == name) return part.substr(eq + 1);
        at = end + 1;
    }
    return {};
}

bool SameToken(const std::string& a, const std::string& b) {
    // The sizes must agree first because the comparison reads a.size() bytes from both. Its time
    // does not depend on where the texts differ. Two empty texts do not match, so a missing form
    // field cannot pass.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SendHtml(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), kHtml);
}

void Redirect(httplib::Response& res, const std::string& to) {
    // Status 303 makes the browser fetch the target with GET, so reloading the next page does not
    // send the form again.
    res.status = 303;
    res.set_header("Location", to);
}

} // namespace

// Everything the handlers share. The routes capture this object's address, so it must stay in
// place until the listener thread has been joined.
struct TWebServer::Impl {
    kv::app::TServerDataModule& module;
    WebServerOptions options;
    TWebSessionList sessions;
    TStockData data;
    httplib::Server http;
    std::thread listener;
    // Set by the listener thread when listening is over, so the constructor does not wait forever
    // for a server that failed to start.
    std::atomic<bool> ended{false};
    // The port really bound; it stays 0 until binding succeeds.
    int port = 0;

    // The options are moved into the member first, and sessions then reads its limits from that
    // member, so options must stay declared before sessions.
    Impl(kv::app::TServerDataModule& m, WebServerOptions o)
        : module(m), options(std::move(o)), sessions(options.sessionTimeout, options.sessionLifetime, options.now), data(m) {}

    // ---- login ----

    bool Listed(const std::string& profile) const {
        const auto names = kv::app::ClientAccountSetNames();
        return std::find(names.begin(), names.end(), profile) != names.end();
    }

    // The login page: the account sets to choose from; the user types his id, so that a stranger
    // learns no employee's id or name.
    LoginForm FormFor(std::string profile, std::string message) {
        LoginForm form;
        form.Profiles = kv::app::ClientAccountSetNames();
        form.Profile = std::move(profile);
        form.Message = std::move(message);
        return form;
    }

    // Preselects the first account set, or none when the list is empty.
    LoginForm DefaultForm(std::string message) {
        const auto names = kv::app::ClientAccountSetNames();
        return FormFor(names.empty() ? std::string() : names.front(), std::move(message));
    }

    void ShowLogin(const httplib::Request&, httplib::Response& res) { SendHtml(res, 200, LoginPage(DefaultForm({}))); }

    // Refusals come back as the login page with a message and status 200. The checks run from
    // cheap to costly: empty fields, then the account set, then the throttle, and the password
    // last.
    void PostLogin(const httplib::Request& req, httplib::Response& res) {
        const std::string profile = kv::Trim(req.get_param_value("profile"));
        const std::string userText = kv::Trim(req.get_param_value("user"));
        const std::string& password = req.get_param_value("password");  // exactly as typed; never echoed or logged

        if (profile.empty() || userText.empty())
            return SendHtml(res, 200, LoginPage(FormFor(profile, kChooseProfileAndUser)));
        // From here on the account set is known to be listed. An unlisted name appears in the
        // message but is not put back into the form.
        if (!Listed(profile)) return SendHtml(res, 200, LoginPage(FormFor({}, Fill(kProfileNotFound, {profile}))));

        LoginForm again = FormFor(profile, {});
        const auto userId = WholeNumber(userText);
        // The form gets the number back in plain form, "007" as "7"; text that is no number is
        // dropped.
        if (userId) again.User = std::to_string(*userId);
        // The protocol login's throttle, with the same keys: guesses over the page and over the
        // port slow down together, per address and per user.
        kv::app::TLoginThrottle::Attempt attempt(module.LoginThrottle(), req.remote_addr,
                                                 kv::UpperCaseAscii(profile) + "/" + std::to_string(userId.value_or(-1)));
        // Text that is no whole number is refused as an unknown user without a password check. It
        // still counts as a failed attempt, under the user part "-1" of the throttle key.
        const auto check = userId ? kv::app::CheckEmployeeLogin(module, profile, *userId, password)
                                  : kv::app::EmployeeLoginCheck{kv::app::LoginRefusal::UnknownUser, {}, {}};
        switch (check.refusal) {
        case kv::app::LoginRefusal::UnknownUser: again.Message = kUnknownUser; break;
        case kv::app::LoginRefusal::Disabled: again.Message = kv::app::kLoginDisabled; break;
        case kv::app::LoginRefusal::WrongPassword: again.Message = kWrongPassword; break;
        case kv::app::LoginRefusal::None: break;
        }
        // An empty message is the sign of success, so every refusal in the switch needs a text
        // that is not empty.
        if (!again.Message.empty()) {
            attempt.Failed();
            kv::app::PostLogLine("网页登录被拒绝：" + profile + " " + check.name + " " + req.remote_addr);
            return SendHtml(res, 200, LoginPage(again));
        }
        attempt.Succeeded();
        // userId holds a value here, because the branch without one has set a message and returned
        // above.
        const WebSession session = sessions.Create(profile, *userId, check.name, check.shopId);
        kv::app::PostLogLine("网页登录：" + profile + " " + check.name + " " + req.remote_addr);
        // The cookie has no lifetime of its own, so the browser keeps it for its own session while
        // the session list decides when the login ends. HttpOnly hides it from scripts, and
        // SameSite=Strict keeps it off requests that other sites start.
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session.Id + "; Path=/; HttpOnly; SameSite=Strict");
        Redirect(res, "/");
    }

    // ---- pages behind the login ----

    // The request's live session; otherwise the login page is the answer and none is returned. A
    // session whose user has been barred from logging in since ends here.
    std::optional<WebSession> RequireSession(const httplib::Request& req, httplib::Response& res) {
        const std::string id = CookieValue(req, kSessionCookie);
        if (!id.empty())
            if (auto session = sessions.Find(id)) {
                // Asked on each request, so a user barred in the meantime loses access at the next
                // click and not only when the session times out.
                if (kv::app::EmployeeMayLogIn(module, session->ProfileName, session->UserId)) return session;
                sessions.Remove(session->Id);
                kv::app::PostLogLine("网页会话已结束（用户已被禁止登录）：" + session->ProfileName + " " + session->UserName);
                // Max-Age=0 makes the browser drop the cookie; the name and path must match those
                // set at login, or the old one would stay.
                res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
                SendHtml(res, 200, LoginPage(FormFor(session->ProfileName, kv::app::kLoginDisabled)));
                return std::nullopt;
            }
        // a first visit of the start page is no broken session
        const bool firstVisit = id.empty() && req.path == "/" && req.method == "GET";
        // An old cookie on "/" gives the invalid-session message, since only a GET without any
        // session cookie counts as a first visit.
        SendHtml(res, 200, LoginPage(DefaultForm(firstVisit ? std::string() : std::string(kInvalidSession))));
        return std::nullopt;
    }

    // The page's goods class: the one asked for, or the first root. Empty when refused (answered).
    std::optional<std::int64_t> ChosenClass(const httplib::Request& req, httplib::Response& res,
                                            const std::vector<GoodsClassEntry>& classes) {
        // An empty parameter is treated like a missing one.
        if (!req.has_param("class") || req.get_param_value("class").empty()) {
            const auto root = std::find_if(classes.begin(), classes.end(), [](const auto& c) { return !c.ParentId; });
            // Without any root the answer is 0 and not nullopt, because nullopt tells the caller
            // that a refusal has already been sent.
            return root == classes.end() ? 0 : root->Id;
        }
        const std::string text = req.get_param_value("class");
        const auto id = WholeNumber(text);
        if (!id) return Refuse(res, Fill(kNotWhole, {"商品分类", text}));
        if (std::none_of(classes.begin(), classes.end(), [&](const auto& c) { return c.Id == *id; }))
            return Refuse(res, Fill(kUnknownClass, {text}));
        return id;
    }

    // The storehouse asked for, checked against the user's list; nullopt with `refused` when answered.
    std::optional<StorehouseEntry> ChosenStorehouse(const httplib::Request& req, httplib::Response& res,
                                                    const std::vector<StorehouseEntry>& list, bool& refused) {
        // An empty result has two meanings, no storehouse asked for or request refused, and only
        // this flag tells them apart.
        refused = false;
        if (!req.has_param("store") || req.get_param_value("store").empty()) return std::nullopt;
        const std::string text = req.get_param_value("store");
        const auto id = WholeNumber(text);
        // Text that is no number and an id outside the list both end at list.end(); the message
        // below then depends on whether id was read.
        const auto it = id ? std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.Id == *id; }) : list.end();
        if (it != list.end()) return *it;
        refused = true;
        Refuse(res, id ? Fill(kUnknownStorehouse, {text}) : Fill(kNotWhole, {"仓库", text}));
        return std::nullopt;
    }

    // Returns nullopt so that a function with an optional result can refuse and return in one
    // statement.
    std::nullopt_t Refuse(httplib::Response& res, const std::string& message) {
        SendHtml(res, 400, RefusalPage(message));
        return std::nullopt;
    }

    // Each early return follows a response that a helper has already written, so sending another
    // one there would overwrite it.
    void ShowStock(const httplib::Request& req, httplib::Response& res) {
        const auto session = RequireSession(req, res);
        if (!session) return;
        StockView view;
        // The view only points to the local session, so it must not be kept beyond this call.
        view.Session = &*session;
        view.Classes = data.GoodsClasses(session->ProfileName);
        const auto classId = ChosenClass(req, res, view.Classes);
        if (!classId) return;
        const UserScope scope = data.ScopeOf(session->ProfileName, session->UserId, session->ShopId);
        bool refused = false;
        // The list is already limited by the user's scope, so looking the requested id up in it is
        // also the check of his permission.
        view.Storehouse = ChosenStorehouse(req, res, data.Storehouses(session->ProfileName, session->UserId, scope), refused);
        if (refused) return;
        view.ClassId = *classId;
        view.ViewCost = scope.ViewCost;
        // Storehouse 0 stands for no single storehouse chosen.
        view.Rows = data.Stock(session->ProfileName, session->UserId, scope, view.ClassId, view.Storehouse ? view.Storehouse->Id : 0);
        SendHtml(res, 200, StockPage(view));
    }

    // Checks the class as the stock page does, although it lists no goods, so that the picker can
    // carry the class along with the choice.
    void ShowPicker(const httplib::Request& req, httplib::Response& res) {
        const auto session = RequireSession(req, res);
        if (!session) return;
        const auto classes = data.GoodsClasses(session->ProfileName);
        const auto classId = ChosenClass(req, res, classes);
        if (!classId) return;
        StorehousePicker picker;
        picker.Session = &*session;
        picker.ClassId = *classId;
        picker.Storehouses = data.Storehouses(session->ProfileName, session->UserId,
                                              data.ScopeOf(session->ProfileName, session->UserId, session->ShopId));
        bool refused = false;
        const auto current = ChosenStorehouse(req, res, picker.Storehouses, refused);
        if (refused) return;
        picker.Current = current ? current->Id : 0;
        SendHtml(res, 200, StorehousePickerPage(picker));
    }

    void PostLogout(const httplib::Request& req, httplib::Response& res) {
        const auto session = RequireSession(req, res);
        if (!session) return;
        // The token ties the form to this session; on a mismatch the session stays alive. The cast
        // drops the nullopt that Refuse returns.
        if (!SameToken(req.get_param_value("token"), session->FormToken)) return (void)Refuse(res, kStaleForm);
        // Must come before the redirect: the login page sends a visitor with a live session
        // straight back to "/".
        sessions.Remove(session->Id);
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        Redirect(res, "/login");
    }

    void Routes() {
        // These go out with every response. The content policy admits style sheets from this
        // server only and no scripts or images, so inline styles or scripts added to a page would
        // not take effect.
        http.set_default_headers({{"Cache-Control", "no-store"},
                                  {"X-Content-Type-Options", "nosniff"},
                                  {"X-Frame-Options", "DENY"},
                                  {"Referrer-Policy", "no-referrer"},
                                  {"Content-Security-Policy",
                                   "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'"}});
        // Needs no session, because the login page uses it too.
        http.Get("/static/zembra.css", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(StyleSheet()), "text/css; charset=utf-8");
        });
        http.Get("/login", [this](const httplib::Request& q, httplib::Response& r) {
            // Only the session list is asked here; whether the user may still log in is checked by
            // RequireSession after the redirect.
            if (const std::string id = CookieValue(q, kSessionCookie); !id.empty() && sessions.Find(id)) return Redirect(r, "/");
            ShowLogin(q, r);
        });
        http.Post("/login", [this](const httplib::Request& q, httplib::Response& r) { PostLogin(q, r); });
        http.Get("/", [this](const httplib::Request& q, httplib::Response& r) { ShowStock(q, r); });
        http.Get("/storehouses", [this](const httplib::Request& q, httplib::Response& r) { ShowPicker(q, r); });
        http.Post("/logout", [this](const httplib::Request& q, httplib::Response& r) { PostLogout(q, r); });
        // any other page: the login page without a live session, "not found" with one
        http.set_error_handler([this](const httplib::Request& q, httplib::Response& r) {
            // The library calls this for other error statuses as well, so without this line the
            // 400 and 500 pages already written could be replaced.
            if (r.status != 404) return;
            if (RequireSession(q, r)) SendHtml(r, 404, RefusalPage("找不到页面。"));
        });
        http.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr ep) {
            // This text remains when the thrown object is not a std::exception.
            std::string message = "未知错误";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
            }
            SendHtml(r, 500, ExceptionPage(message));
        });
    }
};

// Returns only once the server is listening, and throws when the port cannot be bound. Binding
// happens on the calling thread, so that failure reaches the caller before any thread exists.
TWebServer::TWebServer(kv::app::TServerDataModule& module, WebServerOptions options)
    : impl_(std::make_unique<Impl>(module, std::move(options))) {
    Impl& i = *impl_;
    // A setting of 0 becomes 1, since a pool without threads would answer nothing.
    const std::size_t threads = std::max<std::size_t>(1, i.options.threads);
    // The library takes ownership of the queue and deletes it.
    i.http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    i.http.set_payload_max_length(i.options.maxBodyBytes);
    i.http.set_read_timeout(10);
    i.http.set_write_timeout(10);
    // An idle kept-alive connection occupies a pool thread, so the wait for its next request is
    // kept short.
    i.http.set_keep_alive_timeout(5);
    i.Routes();
    // The library's default shares the port with any other listener that asks for the same
    // (SO_REUSEPORT), so a second kvServer on the machine would take every other request of the
    // first's page. Only a port left in TIME_WAIT by a stopped server may be bound again.
    i.http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Port 0 lets the system choose one. A failed bind leaves -1 in the first case and 0 in the
    // second, and the check below covers both.
    if (i.options.port == 0) i.port = i.http.bind_to_any_port(i.options.host);
    else if (i.http.bind_to_port(i.options.host, i.options.port)) i.port = i.options.port;
    if (i.port <= 0)
        throw std::runtime_error("端口 " + std::to_string(i.options.port) +
                                 " 已被占用或不能使用，网页已关闭；在设置中给 WebPort 另选端口，或设为 0 关闭网页");
    // The reference stays valid because Impl lives on the heap and the destructor joins this
    // thread before freeing it.
    i.listener = std::thread([&i] {
        i.http.listen_after_bind();
        i.ended = true;
    });
    // stop() only reaches a server that is already listening
    while (!i.http.is_running() && !i.ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The thread must be joined before Impl goes: it uses the members, and destroying a joinable
// std::thread ends the process.
TWebServer::~TWebServer() {
    impl_->http.stop();
    if (impl_->listener.joinable()) impl_->listener.join();
}

int TWebServer::Port() const { return impl_->port; }

// Hands over only a factory. WebPort 0 yields no server; otherwise the log line appears after the
// constructor has returned, with the port really in use. A port that cannot be bound lets the
// exception leave the factory.
void RegisterWebServer() {
    kv::app::RegisterServerCompanion("网页服务", [](kv::app::TServerDataModule& module) -> std::unique_ptr<kv::app::ServerCompanion> {
        const int port = module.Config().WebPort;
        if (port == 0) return nullptr;
        auto server = std::make_unique<TWebServer>(
            module, WebServerOptions{.port = port, .sessionLifetime = std::chrono::hours(module.Config().WebSessionHours)});
        kv::app::PostLogLine("网页服务已启动，使用端口：" + std::to_string(server->Port()));
        return server;
    });
}

} // namespace kv::web
