// The web stock page over HTTP on a fresh demo account set: the login with its refusals, the
// server-side session and what it refuses, and the stock grid read back against plain SQL.
#include "web_fixture.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/web/Pages.hpp"

#include "kvLibrary.hpp"
#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/tcp_client.hpp"

#include <algorithm>
#include <thread>

namespace {

using namespace webtest;

// An empty part is found at position 0 of whatever text is given, so callers that pass an optional
// field of a case branch on its being empty first.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The employees are changed by plain SQL first, then a table of logins runs against that state. A
// refused case must bring the login page back without a cookie; an accepted one must redirect with
// a cookie that opens the stock page.
TEST_F(WebTest, LoginChecksTheAccountSetTheUserAndThePasswordAndIssuesACookieOnlyOnSuccess) {
    // 李娜 gets a password with letters; 陈静 is barred; a second "张伟" has a password of his own.
    Execute("UPDATE EMPLOYEES SET PASSWD = '" + kv::HashPassword("Secret9", 1000) + "' WHERE ID_ = " + std::to_string(kLiNa));
    // Only CANLOGIN changes and PASSWD stays as it was, so the refusal expected for 10105 is the
    // bar itself and not a wrong password.
    Execute("UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = " + std::to_string(kChenJing));
    // Employee 10199 shares the name of 10101, so only the id can tell which password counts. The
    // table tries each of them with its own password, and 10199 with the other's.
    Execute("INSERT INTO EMPLOYEES (ID_, CODE_, NAME_, CANLOGIN, PASSWD) VALUES (10199, '1099', '张伟', 1, '" +
            kv::HashPassword("other-7", 1000) + "')");

    // An empty refusal selects the success branch of the loop, and only there is statusUser read;
    // its default lets the refused cases leave it out.
    struct Case {
        const char* what;
        std::string profile, user, password;
        std::string refusal;  // "" for a successful login
        std::string statusUser = {};
    };
    // The expected refusals are matched against HTML, so the account set typed as markup is
    // written here in its escaped form. The master account set must be refused in either spelling,
    // with the message repeating the name as it was typed.
    const Case cases[] = {
        {"right password", kProfile, "10101", "123456", "", "张伟"},
        {"letters as stored", kProfile, "10102", "Secret9", "", "李娜"},
        {"the second 张伟 with his own password", kProfile, "10199", "other-7", "", "张伟"},
        {"wrong password", kProfile, "10101", "654321", kv::web::kWrongPassword},
        {"right password in other case", kProfile, "10102", "secret9", kv::web::kWrongPassword},
        {"the first 张伟's password for the second", kProfile, "10199", "123456", kv::web::kWrongPassword},
        {"password with a blank after it", kProfile, "10101", "123456 ", kv::web::kWrongPassword},
        {"unknown user", kProfile, "999999", "123456", kv::web::kUnknownUser},
        {"user that is not a number", kProfile, "张伟", "123456", kv::web::kUnknownUser},
        {"login barred", kProfile, "10105", "123456", kv::app::kLoginDisabled},
        {"no account set", "", "10101", "123456", kv::web::kChooseProfileAndUser},
        {"no user", kProfile, "", "123456", kv::web::kChooseProfileAndUser},
        {"the master account set", "Kovra", "0", "123456", "找不到账套Kovra！"},
        {"the master account set in other case", "kOVRA", "0", "123456", "找不到账套kOVRA！"},
        {"an account set of markup", "<b>x</b>", "0", "1", "找不到账套&lt;b&gt;x&lt;/b&gt;！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = Login(c.user, c.password, c.profile);
        ASSERT_TRUE(res);
        // Passwords of up to three characters are left out, because a text like "1" occurs in
        // ordinary markup: the case with password "1" is skipped, while "123456" is searched for.
        EXPECT_FALSE(Contains(res->body, c.password) && !c.password.empty() && c.password.size() > 3)
            << "the page echoes the password";
        EXPECT_FALSE(Contains(res->body, "pbkdf2"));
        if (!c.refusal.empty()) {
            // A refused login is a normal page with status 200, so the message and the missing
            // cookie are what tell it from a success, which answers 303.
            EXPECT_EQ(res->status, 200);
            EXPECT_TRUE(Contains(res->body, c.refusal)) << res->body;
            EXPECT_TRUE(Contains(res->body, "系统登录"));
            EXPECT_FALSE(res->has_header("Set-Cookie"));
            continue;
        }
        ASSERT_EQ(res->status, 303);
        EXPECT_EQ(res->get_header_value("Location"), "/");
        const std::string setCookie = res->get_header_value("Set-Cookie");
        // regex_match has to cover the whole header, so a missing, added or reordered attribute
        // fails, as does a session id that is not exactly 32 lower-case hex digits.
        EXPECT_TRUE(std::regex_match(setCookie, std::regex("ZEMBRA_SESSION=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict")))
            << setCookie;
        // a reload with the live session shows the status line at once
        auto page = Get("/", SessionCookie(*res));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // The "<" after the name pins its end, so a longer name that merely begins with the
        // expected one does not pass. Both 10101 and 10199 show 张伟 here.
        EXPECT_TRUE(std::regex_search(page->body, std::regex(std::string("登录账套：演示账套 登录时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 用户：") +
                                                             c.statusUser + "<")))
            << page->body;
    }
}

TEST_F(WebTest, LoginPageListsTheAccountSetsWithoutTheMasterAndShowsStrangersNoEmployee) {
    auto page = Get("/login");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    for (const char* text : {"<title>Zembra</title>", "系统登录", "登录信息", "账套", "用户编号", "密码", "登录"})
        EXPECT_TRUE(Contains(page->body, text)) << text;
    EXPECT_TRUE(Contains(page->body, "<option value=\"演示账套\" selected>演示账套</option>"));
    // The search ignores case, so the master account set is caught in whatever spelling it might
    // be listed.
    EXPECT_FALSE(std::regex_search(page->body, std::regex("<option[^>]*>kovra<", std::regex::icase)));
    EXPECT_TRUE(Contains(page->body, "<input id=\"user\" name=\"user\" type=\"text\""));
    // no employee's id or name, the administrator's least of all, whichever page a stranger sees
    auto refused = Login("10101", "wrong");
    ASSERT_TRUE(refused);
    // Both the untouched login page and the one after a refusal are searched. 10101 is not among
    // the texts because the second page returns that id as the user's own input; 10102 was never
    // typed and so must not appear.
    for (const auto* body : {&page->body, &refused->body})
        for (const char* text : {"张伟", "李娜", "系统管理员", "value=\"0\"", "10102"}) EXPECT_FALSE(Contains(*body, text)) << text;
    EXPECT_TRUE(Contains(refused->body, "value=\"10101\""));  // the id the user typed stays in the box
    EXPECT_FALSE(Contains(page->body, "pbkdf2"));
}

TEST_F(WebTest, WrongPasswordsSlowDownThePageAsTheyDoThePort) {
    // Twelve wrong passwords for one user over the page: the throttle that the protocol login keeps
    // for this address and user has them all, and the right password still gets in.
    for (int i = 0; i < 12; ++i) {
        // Each guess differs from the others and none is the right password. An answer must arrive
        // within the client's read timeout of 30 seconds, or the result is empty and the next
        // assertion stops the test.
        auto res = Login("10101", "guess" + std::to_string(i));
        ASSERT_TRUE(res);
        EXPECT_TRUE(Contains(res->body, kv::web::kWrongPassword));
    }
    // The base delay is read from the module's configuration, so the expectations below follow a
    // changed setting.
    const auto base = demo_->Module().Config().LoginDelayMs;
    // The throttle is asked directly, under the client address and a key made of account set,
    // slash and user id. Twelve failures give eight times the base and not twelve times, so the
    // delay is not one step per failure.
    EXPECT_EQ(demo_->Module().LoginThrottle().DelayFor("127.0.0.1", "演示账套/10101").count(), 8 * base);
    EXPECT_EQ(demo_->Module().LoginThrottle().DelayFor("127.0.0.1", "演示账套/10102").count(), 8 * base)
        << "the address is slowed for every user";
    auto right = Login("10101", "123456");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
}

TEST_F(WebTest, PagesBehindTheLoginNeedALiveSession) {
    // Both sessions belong to the same user. One is logged out and the other kept, so the visits
    // with the live cookie further down also show that a logout ends just the session it was sent
    // for.
    const std::string live = LoginCookie();
    const std::string loggedOut = LoginCookie();
    {
        auto page = Get("/", loggedOut);
        ASSERT_TRUE(page);
        // Logout takes the cookie and the form token together, so the token is first read from a
        // page of that same session.
        auto res = Http().Post("/logout", httplib::Headers{{"Cookie", loggedOut}}, httplib::Params{{"token", Token(page->body)}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 303);
        // Max-Age=0 makes a browser drop the cookie. This client goes on sending the old value in
        // the cases below, which tests that the session has ended on the server too.
        EXPECT_TRUE(Contains(res->get_header_value("Set-Cookie"), "ZEMBRA_SESSION=; Path=/; Max-Age=0"));
    }
    struct Case {
        const char* what;
        std::string path, cookie;
    };
    // The forged cookie has the right shape, 32 hex digits, so a check of the form alone would let
    // it through. "/" without a cookie is not in this table because that visit gets the login page
    // without the complaint.
    const Case cases[] = {
        {"no cookie", "/storehouses", ""},
        {"no cookie, another page", "/anything", ""},
        {"forged cookie", "/", "ZEMBRA_SESSION=0123456789abcdef0123456789abcdef"},
        {"cookie of markup", "/", "ZEMBRA_SESSION=<script>"},
        {"logged-out cookie", "/", loggedOut},
        {"logged-out cookie, picker", "/storehouses", loggedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = Get(c.path, c.cookie);
        ASSERT_TRUE(res);
        EXPECT_TRUE(Contains(res->body, "系统登录"));
        EXPECT_TRUE(Contains(res->body, kv::web::kInvalidSession));
        EXPECT_FALSE(Contains(res->body, "库存查询"));
        EXPECT_FALSE(Contains(res->body, "<script>"));
    }
    // a first visit gets the login page without a complaint; the style sheet needs no login
    auto first = Get("/");
    ASSERT_TRUE(first);
    EXPECT_TRUE(Contains(first->body, "系统登录"));
    EXPECT_FALSE(Contains(first->body, kv::web::kInvalidSession));
    auto css = Get("/static/zembra.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    EXPECT_TRUE(Contains(css->get_header_value("Content-Type"), "text/css"));

    // logout without the session's form token is refused and the session lives on
    auto forged = Http().Post("/logout", httplib::Headers{{"Cookie", live}}, httplib::Params{{"token", "00000000000000000000000000000000"}});
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 400);
    auto none = Http().Post("/logout", httplib::Headers{{"Cookie", live}}, httplib::Params{});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 400);
    // This visit comes after both refused logouts, so neither the wrong token nor the missing one
    // may have ended the session.
    auto still = Get("/", live);
    ASSERT_TRUE(still);
    EXPECT_TRUE(Contains(still->body, "库存查询"));
    // a logged-in visit of the login page goes on to the stock page
    auto login = Get("/login", live);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
}

TEST_F(WebTest, AnIdleSessionExpires) {
    // idle time is counted from a session's last request: the visit right after the login must come
    // within the timeout however busy the machine, and the sleep after it outlasts the timeout
    StartWeb(std::chrono::milliseconds(3000));
    // The login must follow StartWeb, which replaces the server started by SetUp and with it the
    // port; Http() asks for the port anew at each request.
    const std::string cookie = LoginCookie();
    auto fresh = Get("/", cookie);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(Contains(fresh->body, "库存查询"));
    // The wait is 100 ms longer than the timeout and starts after the visit above, which was the
    // last request. The session's lifetime keeps its default of twelve hours, so only idleness can
    // end it here.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    auto stale = Get("/", cookie);
    ASSERT_TRUE(stale);
    EXPECT_TRUE(Contains(stale->body, kv::web::kInvalidSession));
}

// With ownClock set, the server's time is a fixed start plus the minutes given to Advance, so
// neither limit can be reached by a slow machine. The bar has to take effect at the next visit,
// with no time passing at all.
TEST_F(WebTest, ABarredUsersSessionEndsAndNoSessionOutlivesItsLifetime) {
    // an hour of life and ten idle minutes, on the test's own clock
    StartWeb(std::chrono::minutes(10), std::chrono::hours(1), true);
    struct Case {
        const char* label;
        std::int64_t user;
        std::string bar;      // what the administrator does after the login, in plain SQL
        int minutes;          // then the page is visited every nine minutes for this long
        std::string message;  // the login page's complaint at the last visit; empty: the stock page
    };
    // Visits nine minutes apart stay inside the ten idle minutes, so only the lifetime can end the
    // busy sessions. Six steps make 54 minutes, below 60, and the stock page stays; the seventh
    // makes 63 and the session is over. The clock runs on from case to case, but each case logs in
    // anew and so starts a new lifetime.
    const Case cases[] = {
        {"CANLOGIN set to 0", kLiNa, "UPDATE EMPLOYEES SET CANLOGIN = 0 WHERE ID_ = 10102", 0, kv::app::kLoginDisabled},
        {"CANLOGIN cleared", kChenJing, "UPDATE EMPLOYEES SET CANLOGIN = NULL WHERE ID_ = 10105", 0, kv::app::kLoginDisabled},
        {"busy for 54 minutes", kZhangWei, "", 54, ""},
        {"busy for 63 minutes", kZhangWei, "", 63, kv::web::kInvalidSession},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string cookie = LoginCookie(c.user);
        auto first = Get("/", cookie);
        ASSERT_TRUE(first);
        EXPECT_TRUE(Contains(first->body, "库存查询"));
        if (!c.bar.empty()) Execute(c.bar);
        // For the cases with 0 minutes the loop below does not run, and this visit, right after
        // the bar, is the one that is judged.
        httplib::Result page = Get("/", cookie);
        for (int elapsed = 9; elapsed <= c.minutes; elapsed += 9) {
            Advance(std::chrono::minutes(9));
            page = Get("/", cookie);
            ASSERT_TRUE(page);
            // Only the visits before the last are checked here; the last is judged after the loop.
            // With 63 minutes, the visit at 54 is still checked (54 + 9 = 63), but the one at 63
            // is not (63 + 9 = 72).
            if (elapsed + 9 <= c.minutes) {
                EXPECT_TRUE(Contains(page->body, "库存查询")) << elapsed;
            }
        }
        ASSERT_TRUE(page);
        if (c.message.empty()) {
            EXPECT_TRUE(Contains(page->body, "库存查询"));
            continue;
        }
        EXPECT_TRUE(Contains(page->body, "系统登录"));
        EXPECT_TRUE(Contains(page->body, c.message));
        EXPECT_FALSE(Contains(page->body, "库存查询"));
        // the session is over, not only refused: the user allowed again needs a new login
        Execute("UPDATE EMPLOYEES SET CANLOGIN = 1 WHERE ID_ = " + std::to_string(c.user));
        auto again = Get("/", cookie);
        ASSERT_TRUE(again);
        EXPECT_TRUE(Contains(again->body, kv::web::kInvalidSession));
    }
}

TEST_F(WebTest, BodiesAboveTheCapAreRefused) {
    // The body is 65536 bytes, so a cap that lets this size through fails the test. It is sent
    // without a session, so the limit has to hold for strangers too.
    auto res = Http().Post("/login", std::string(64 * 1024, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
}

TEST_F(WebTest, StorehouseAndClassMustBeKnownWholeNumbersWithinTheUsersRights) {
    // storehouse rights on for the shop; 张伟 loses the returns storehouse
    Execute("UPDATE SYSCONFIG SET CURVALUE = '1' WHERE UPPER(NAME_) = 'STOREHOUSECONTROL' AND SHOPID = 2");
    // The rights are changed before the login, so the test does not depend on whether a running
    // session would notice the change.
    Execute("DELETE FROM PERMIT_STOREHOUSE WHERE USER_ID = 10101 AND STOREHOUSE_ID = 10303");
    // An UPDATE that matches no row succeeds silently. Reading the value back proves that the
    // setting exists and is on; otherwise the cases about rights would test nothing.
    ASSERT_EQ(Rows("SELECT CURVALUE FROM SYSCONFIG WHERE UPPER(NAME_) = 'STOREHOUSECONTROL' AND SHOPID = 2").at(0).at(0), "1");
    const std::string cookie = LoginCookie();

    struct Case {
        const char* what;
        std::string query, message;
    };
    // Messages are searched as parts of the page, so the shorter ones leave open what follows
    // them. The number of twenty digits exceeds the largest signed 64-bit value,
    // 9223372036854775807, and must be refused as no integer instead of being wrapped or cut.
    // 10201 exists as a storehouse class, so being a known id is not enough.
    const Case cases[] = {
        {"storehouse as SQL", "store=1%20or%201%3D1", "仓库编号“1 or 1=1”不是整数。"},
        {"negative storehouse", "store=-1", "仓库“-1”不存在"},
        {"hidden storehouse id 0", "store=0", "仓库“0”不存在"},
        {"unknown storehouse", "store=424242", "仓库“424242”不存在"},
        {"storehouse outside the rights", "store=10303", "仓库“10303”不存在，或您没有使用它的权限。"},
        {"storehouse beyond 64 bits", "store=99999999999999999999", "不是整数"},
        {"class of text", "class=abc", "商品分类编号“abc”不是整数。"},
        {"class of markup", "class=%3Cscript%3E", "商品分类编号“&lt;script&gt;”不是整数。"},
        {"a storehouse class is no goods class", "class=10201", "商品分类“10201”不存在。"},
    };
    // Both pages take the same two parameters, so each bad query goes to each of them and must get
    // the same refusal with status 400.
    for (const char* page : {"/", "/storehouses"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(page) + " " + c.what);
            auto res = Get(std::string(page) + "?" + c.query, cookie);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 400);
            EXPECT_TRUE(Contains(res->body, c.message)) << res->body;
            EXPECT_FALSE(Contains(res->body, "<table"));
            EXPECT_FALSE(Contains(res->body, "<script>"));
        }

    // the picker offers only the storehouses of the rights, and the grid of all of them leaves the rest out
    auto picker = Get("/storehouses", cookie);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->status, 200);
    for (const char* text : {"仓库选择", "编码", "名称", "确定", "取消", "总仓", "门店仓"}) EXPECT_TRUE(Contains(picker->body, text)) << text;
    EXPECT_FALSE(Contains(picker->body, "退货仓"));
    auto all = Get("/", cookie);
    ASSERT_TRUE(all);
    std::map<std::int64_t, double> expected = StockBySql(kMainStore);
    // Goods may lie in both storehouses, so quantities are added; operator[] starts a goods
    // missing from the main storehouse at 0. The maps are compared whole, so a goods held only in
    // the returns storehouse fails the test if it shows up.
    for (const auto& [goods, qty] : StockBySql(kShopStore)) expected[goods] += qty;
    EXPECT_EQ(GridQuantities(all->body), expected);
}

// A web user is offered the storehouses of his own shop and of the shops granted to him only, and
// the grid of all his storehouses sums their stock only: a branch with a storehouse holding stock,
// its clerk, the main shop's clerk before and after the branch is granted to him, the administrator.
TEST_F(WebTest, AUserSeesTheStorehousesAndStockOfHisOwnShopsOnly) {
    // The rows build on one another: shop 7, its department 17001, its storehouse 17301 and, in
    // that department, the clerk 17101. The clerk's row names no shop, so his shop can only be
    // found through the department.
    Execute("INSERT INTO SHOP (ID_, NAME_, CODE_) VALUES (7, '城东分店', '07')");
    Execute("INSERT INTO DEPARTMENT (ID_, NAME_, CODE_, PARENTID, SHOP_ID) VALUES (17001, '分店门店', '71', 1, 7)");
    Execute("INSERT INTO STOREHOUSE (ID_, CODE_, NAME_, SHOP_ID, STOREHOUSECLASS_ID) "
            "SELECT 17301, '71', '分店仓', 7, STOREHOUSECLASS_ID FROM STOREHOUSE WHERE ID_ = 10301");
    // Seven more of each goods makes the branch's stock differ from the main storehouse's: 5 there
    // gives 12 here and 17 for both. A grid that shows the wrong storehouse or leaves one out
    // cannot match.
    Execute("INSERT INTO STOCK (ID_, STOREHOUSE_ID, GOODSID, QTY, COSTPRICE, COSTSUM) "
            "SELECT GEN_ID(GEN_KESTREL_ID, 1), 17301, GOODSID, QTY + 7, COSTPRICE, COSTSUM FROM STOCK WHERE STOREHOUSE_ID = 10301");
    // The stored hash is copied from 10101, so the branch's clerk logs in with that employee's
    // password.
    Execute("INSERT INTO EMPLOYEES (ID_, NAME_, CODE_, DEPARTMENT_ID, PASSWD, CANLOGIN) "
            "SELECT 17101, '分店员', '17101', 17001, PASSWD, 1 FROM EMPLOYEES WHERE ID_ = 10101");
    Execute("UPDATE EMPLOYEES SET PASSWD = '" + kv::HashPassword("admin-pass", 1000) + "' WHERE ID_ = 0");

    // the storehouses of these shops by plain SQL (a storehouse without a shop is the main shop's)
    const auto storesOf = [&](const std::string& shops) {
        // The ids are kept in a vector ordered by code and then id, and compared with the picker's
        // as they stand, so the order of the list is tested as well as its content. ID_ > 0 leaves
        // out the hidden storehouse with id 0.
        std::vector<std::int64_t> ids;
        for (const auto& r : Rows("SELECT ID_ FROM STOREHOUSE WHERE ID_ > 0 AND COALESCE(SHOP_ID, 2) IN (" + shops + ") ORDER BY CODE_, ID_"))
            ids.push_back(std::stoll(r[0]));
        return ids;
    };
    const auto offered = [&](const std::string& cookie) {
        std::vector<std::int64_t> ids;
        // The body is copied into a named string because the regex iterators below point into it;
        // the response itself is gone at the end of this statement.
        const std::string body = Get("/storehouses", cookie)->body;
        static const std::regex radio(R"re(name="store" id="s(\d+)")re");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), radio); it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoll((*it)[1]));
        return ids;
    };
    // The order matters: the PERMIT_SHOP row of the third case stays in the database, so the same
    // clerk without the grant has to come before it. The administrator sees both shops with no
    // grant of his own. The shops text goes straight into the IN list of storesOf.
    const struct {
        const char* who;
        std::int64_t user;
        const char* password;
        std::string shops;  // the shops whose storehouses he sees
        bool grantBranch;   // the branch granted to him by PERMIT_SHOP first
    } cases[] = {
        {"the main shop's clerk", kZhangWei, "123456", "2", false},
        {"the branch's clerk", 17101, "123456", "7", false},
        {"the main shop's clerk granted the branch", kZhangWei, "123456", "2, 7", true},
        {"the administrator", 0, "admin-pass", "2, 7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.grantBranch)
            Execute("INSERT INTO PERMIT_SHOP (ID_, USER_ID, SHOP_ID) VALUES (GEN_ID(GEN_KESTREL_ID, 1), " + std::to_string(c.user) + ", 7)");
        const std::string cookie = LoginCookie(c.user, c.password);
        const auto stores = storesOf(c.shops);
        EXPECT_EQ(offered(cookie), stores);
        std::map<std::int64_t, double> expected;
        for (const std::int64_t store : stores)
            for (const auto& [goods, qty] : StockBySql(store)) expected[goods] += qty;
        auto all = Get("/", cookie);
        ASSERT_TRUE(all);
        EXPECT_EQ(GridQuantities(all->body), expected);
        // a storehouse of a shop not his is refused by name, its stock not shown
        for (const std::int64_t store : storesOf("2, 7")) {
            // His own storehouses are skipped. For the clerk with the grant and for the
            // administrator nothing is left to try; the branch's clerk is refused the main shop's
            // storehouses, and the main shop's clerk the branch's.
            if (std::find(stores.begin(), stores.end(), store) != stores.end()) continue;
            auto other = Get("/?store=" + std::to_string(store), cookie);
            ASSERT_TRUE(other);
            EXPECT_EQ(other->status, 400) << store;
            EXPECT_TRUE(Contains(other->body, "仓库“" + std::to_string(store) + "”不存在，或您没有使用它的权限。")) << store;
            EXPECT_FALSE(Contains(other->body, "<table"));
        }
    }
}

TEST_F(WebTest, GridsOfTheShopAndMainStorehouseEqualTheStockLedger) {
    const std::string cookie = LoginCookie();
    auto page = Get("/", cookie);
    ASSERT_TRUE(page);
    for (const char* text : {"库存查询", "查询条件", "仓库：", "点击选择仓库", "系统管理", "退出", "商品编码", "商品名称", "规格", "单位",
                             "库存数量", "商品分类", "食品饮料", "饮料"})
        EXPECT_TRUE(Contains(page->body, text)) << text;

    for (const std::int64_t store : {kShopStore, kMainStore}) {
        SCOPED_TRACE(store);
        auto res = Get("/?store=" + std::to_string(store), cookie);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const auto expected = StockBySql(store);
        // Without this check an empty stock and an empty grid would compare equal and prove
        // nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(GridQuantities(res->body), expected);
        // a class takes its sub-classes along: 食品饮料 holds 饮料, 休闲食品 and 粮油调味
        auto food = Get("/?store=" + std::to_string(store) + "&class=10701", cookie);
        ASSERT_TRUE(food);
        // StockBySql filters by exactly the classes it is given, so the sub-classes are listed
        // here, while the page gets only 10701 and has to find them itself.
        const auto foodExpected = StockBySql(store, "10701, 10702, 10703, 10704");
        EXPECT_EQ(GridQuantities(food->body), foodExpected);
        // The class must leave some goods out; if it held them all, a page that ignored the class
        // would pass the comparison above.
        EXPECT_LT(foodExpected.size(), expected.size());
    }
    // the storehouse's name stands in the condition box, the cancel of the picker keeps it
    auto shop = Get("/?store=10302&class=10701", cookie);
    EXPECT_TRUE(Contains(shop->body, "readonly value=\"门店仓\""));
    auto picker = Get("/storehouses?store=10302&class=10701", cookie);
    EXPECT_TRUE(Contains(picker->body, "value=\"10302\" checked"));
    // The link is compared as it stands in the HTML, hence &amp; between the parameters, and class
    // has to come before store.
    EXPECT_TRUE(Contains(picker->body, "id=\"cancel\" href=\"/?class=10701&amp;store=10302\""));
}

TEST_F(WebTest, CostColumnsOnlyForUsersHoldingTheCostOption) {
    // Each call loads the page again with the given cookie, so the helper shows what the session
    // may see at that moment.
    const auto hasCost = [&](const std::string& cookie) {
        auto res = Get("/?store=10301", cookie);
        return res && Contains(res->body, "成本均价") && Contains(res->body, "库存金额");
    };
    const std::string clerk = LoginCookie();
    EXPECT_FALSE(hasCost(clerk));
    // The row is first inserted with the value '0', so that its mere presence must not grant the
    // option.
    Execute("INSERT INTO USERPERMIT (ID_, USERID, NAME_, \"VALUE\") VALUES (GEN_ID(GEN_KESTREL_ID, 1), 10101, '查看成本', '0')");
    EXPECT_FALSE(hasCost(clerk));
    Execute("UPDATE USERPERMIT SET \"VALUE\" = '1' WHERE USERID = 10101 AND NAME_ = '查看成本'");
    // The cookie is still the one from before the UPDATE: the option has to take effect in a
    // running session, without a new login.
    EXPECT_TRUE(hasCost(clerk));
    // the administrator always sees costs
    Execute("UPDATE EMPLOYEES SET PASSWD = '" + kv::HashPassword("admin-pass", 1000) + "' WHERE ID_ = 0");
    EXPECT_TRUE(hasCost(LoginCookie(0, "admin-pass")));
    // the cost of a goods as the ledger holds it
    auto res = Get("/?store=10301", clerk);
    const auto row = Rows("SELECT COSTPRICE, COSTSUM FROM STOCK WHERE STOREHOUSE_ID = 10301 AND GOODSID = 30020").at(0);
    // [^<]* keeps each match inside its cell, and the two captured cells must follow the quantity
    // directly, unit cost first and then the sum. The dot does not match a line break, so the part
    // of the row up to the quantity has to stand on one line.
    const std::regex cells(R"re(<tr data-goods="30020">.*?<td class="num qty">[^<]*</td><td class="num">([^<]*)</td><td class="num">([^<]*)</td>)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(res->body, m, cells));
    // The tolerances are half a unit of the last place, which allows four decimals for the unit
    // cost and two for the sum: 1.23456 shown as 1.2346 is off by 0.00004 and passes.
    EXPECT_NEAR(std::stod(m[1]), std::stod(row[0]), 0.00005);
    EXPECT_NEAR(std::stod(m[2]), std::stod(row[1]), 0.005);
}

// The bill goes in over the remoting port and the result is read over HTTP. Both servers work on
// the same demo account set, so the posted stock has to appear without a restart or a new web
// login.
TEST_F(WebTest, APurchasePostedThroughTheBillServiceShowsOnReload) {
    namespace rm = zembra::remoting;
    namespace data = zembra::data;
    namespace kvl = ::kvLibrary;
    const std::uint16_t port = demo_->Serve();
    const std::string cookie = LoginCookie();
    const auto before = GridQuantities(Get("/?store=10302", cookie)->body);

    // The channel is declared before the proxies built on it, so it is destroyed after them.
    rm::TcpClientChannel channel(rm::ClientChannelSettings{.port = port});
    channel.connect();
    kvl::TLoginService_Proxy login(channel);
    kvl::TkvBillService_Proxy bill(channel);
    std::string error;
    ASSERT_TRUE(login.ClientLogin("10101", "123456", kProfile, error)) << error;

    std::optional<kvl::BillInfo> info;
    // NewBill fills info as well as returning the tables, so the ids used below exist only after
    // this call. head and lines refer to elements of tables, which must therefore stay alive and
    // unchanged in size until the deltas are made.
    auto tables = data::readDatasets(bill.NewBill("Purchase", info, std::nullopt));
    auto& head = tables.at(0);
    auto& lines = tables.at(1);
    head.append();
    head.setValue("ID_", info->BillId);
    head.setValue("CODE_", std::string());
    head.setValue("BILLDATE", zembra::fb::Timestamp::parse("2026-01-15"));
    head.setValue("BILLTYPE_ID", info->BillTypeId);
    head.setValue("SRCSHOP_ID", std::int64_t(2));
    head.setValue("DESTSTOREHOUSE_ID", kShopStore);
    head.setValue("PARTNER_ID", std::int64_t(10501));
    head.setValue("BILLMAKER_ID", kZhangWei);
    head.setValue("OPERATOR_ID", kZhangWei);
    head.setValue("BILLSTATUS", std::int64_t(0));
    head.setValue("TOTALMONEY", 50.0);
    head.setValue("GIVEUPMONEY", 0.0);
    head.post();
    lines.append();
    // The line needs an id of its own and draws it from the generator by SQL. RDB$DATABASE holds
    // one row, so exactly one value is taken.
    lines.setValue("ID_", std::stoll(Rows("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE").at(0).at(0)));
    lines.setValue("BILL_ID", info->BillId);
    lines.setValue("BILLTYPE_ID", info->BillTypeId);
    lines.setValue("GOODS_ID", std::int64_t(30010));
    lines.setValue("BASEGOODSID", std::int64_t(30010));
    lines.setValue("GOODSRATE", 1.0);
    // Ten pieces at 5.0 give the 50.0 that stands as the total both here and in the head; with a
    // rate of 1.0 the stock has to rise by the same ten.
    lines.setValue("QTY", 10.0);
    lines.setValue("PRICE", 5.0);
    lines.setValue("DISCPRICE", 5.0);
    lines.setValue("TOTALMONEY", 50.0);
    lines.setValue("INOUT", std::int64_t(1));
    lines.setValue("DESTSTOREHOUSE_ID", kShopStore);
    lines.setValue("COSTECC", std::int64_t(2));
    lines.post();
    // The deltas are made after both post() calls, so they hold the finished rows, and they keep
    // the order of the tables: head first, then lines.
    const std::vector<data::Delta> deltas{data::makeDelta(head), data::makeDelta(lines)};
    bill.SaveBillData(info->BillId, data::writeDeltas(deltas), true);
    kvl::BillPostInfo post;
    post.BillId = info->BillId;
    post.IgnorOverCredit = true;
    post.BillDate = rm::DateTime::fromCivil(2026, 1, 15);
    // Posting names the bill by its id alone, so SaveBillData has to come first.
    bill.PostBill(post);

    const auto after = GridQuantities(Get("/?store=10302", cookie)->body);
    EXPECT_DOUBLE_EQ(after.at(30010), before.at(30010) + 10);
    // The whole grid is compared with the stock table, so a change to another goods that the page
    // failed to show would be noticed too.
    EXPECT_EQ(after, StockBySql(kShopStore));
}

TEST_F(WebTest, NeitherTheLogNorAnyPageHoldsAPasswordOrItsHash) {
    const std::string secret = "Zq7-secret-pw";
    const std::string hash = kv::HashPassword(secret, 1000);
    Execute("UPDATE EMPLOYEES SET PASSWD = '" + hash + "' WHERE ID_ = " + std::to_string(kLiNa));
    std::vector<std::string> pages;
    // The wrong password contains the right one, so a single search for the secret finds either of
    // them in a page or log line.
    for (const std::string& password : {std::string("wrong-") + secret, secret}) {
        auto res = Login(std::to_string(kLiNa), password);
        ASSERT_TRUE(res);
        pages.push_back(res->body);
    }
    const std::string cookie = LoginCookie(kLiNa, secret);
    for (const char* path : {"/", "/storehouses", "/?store=10301", "/login"}) pages.push_back(Get(path, cookie)->body);
    for (const auto& page : pages) {
        EXPECT_FALSE(Contains(page, secret));
        EXPECT_FALSE(Contains(page, "pbkdf2"));
    }
    const auto log = Log();
    // With no log lines the loop below would pass without checking anything.
    EXPECT_FALSE(log.empty());
    for (const auto& line : log) {
        EXPECT_FALSE(Contains(line, secret)) << line;
        EXPECT_FALSE(Contains(line, "pbkdf2")) << line;
    }
}

} // namespace
