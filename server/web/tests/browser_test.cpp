// One real browser on the web stock page: headless Chromium, driven through chromedriver's
// WebDriver protocol over HTTP, logs in as a demo employee, picks "门店仓" in the storehouse picker,
// reads one goods' quantity from the grid and compares it with plain SQL. The stock page's
// screenshot is kept in the build folder for review (the test path "WebScreenshot").
#include "web_fixture.hpp"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include "zembra/testing/TestPaths.hpp"

// Handed to posix_spawn so that chromedriver inherits the test's environment.
extern char** environ;

namespace {

using namespace webtest;
using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDriver = "/usr/bin/chromedriver";
// The member name under which WebDriver returns an element's id; the protocol fixes it.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// A JSON string's text with its escapes read (\" \\ \/ \n \uXXXX of the Basic Plane).
std::string JsonUnescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'u' && i + 4 < s.size()) {
            const unsigned cp = std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16);
            i += 4;
            if (cp < 0x80) out += char(cp);
            else if (cp < 0x800) out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
            else out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        } else
            out += c;
    }
    return out;
}

// Escapes only quotes and backslashes, so the text given must hold no line breaks or other control
// characters.
std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The text of the first string member of that name in a JSON answer (scanned by hand: a
// screenshot's Base64 is too long for a regular expression).
std::string JsonString(const std::string& json, const std::string& name) {
    // The scan ignores nesting, so a member inside the "value" object is found as well. A value
    // that is not a string, such as null, gives "". While looking for the closing quote a
    // backslash skips two characters, so an escaped quote does not end the text.
    const std::string key = "\"" + name + "\"";
    std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    at = json.find_first_not_of(" \t\r\n:", at + key.size());
    if (at == std::string::npos || json[at] != '"') return {};
    std::size_t end = ++at;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    return JsonUnescape(std::string_view(json).substr(at, end - at));
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
    // Binding to port 0 makes the system pick a port, which getsockname then reads back. The
    // socket is closed before returning, because chromedriver has to bind that port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// chromedriver as a child process, ended with the test.
class Driver {
public:
    // Starts the process and polls it for up to 20 seconds, so a constructed Driver is ready for
    // commands.
    Driver() : port_(FreePort()) {
        const std::string portArg = "--port=" + std::to_string(port_);
        // The argument list must end with a null pointer, and portArg must live until the spawn
        // call returns.
        char* argv[] = {const_cast<char*>(kDriver), const_cast<char*>(portArg.c_str()), nullptr};
        if (posix_spawn(&pid_, kDriver, nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("chromedriver did not start");
        client_.set_connection_timeout(2s);
        // Short limits while polling keep one hanging request from using up the deadline.
        client_.set_read_timeout(2s);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto r = client_.Get("/status"); r && r->status == 200 && r->body.find("\"ready\":true") != std::string::npos) {
                client_.set_read_timeout(60s);  // a page load or the browser's start
                return;
            }
            int status = 0;
            // Notices a child that has already exited. This call has also reaped it, so pid_ is
            // cleared to keep Stop from signalling a process id that may belong to another
            // process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
        // A constructor that throws gets no destructor call, so the child must be ended here.
        Stop();
        throw std::runtime_error("chromedriver did not get ready");
    }
    ~Driver() { Stop(); }
    void Stop() {
        // Makes a second call harmless, and keeps kill from getting 0, which would signal the
        // test's whole process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    // Returns the body of a 200 answer only and throws otherwise, so callers need not check the
    // status. The body argument is used for POST alone; WebDriver expects a JSON object there even
    // when a command has no parameters.
    std::string Call(const std::string& method, const std::string& path, const std::string& body = "{}") {
        httplib::Result r = method == "GET"      ? client_.Get(path)
                            : method == "DELETE" ? client_.Delete(path)
                                                 : client_.Post(path, body, "application/json");
        if (!r) throw std::runtime_error(method + " " + path + ": no answer");
        if (r->status != 200) throw std::runtime_error(method + " " + path + ": " + r->body);
        return r->body;
    }

private:
    // Must stay declared before client_, whose initializer reads it.
    int port_;
    pid_t pid_ = 0;
    httplib::Client client_{"127.0.0.1", port_};
};

// One browser session on a running Driver. It keeps a reference, so the Driver must be created
// first and destroyed last; the destructor still sends it a request.
class Browser {
public:
    Browser(Driver& driver, const std::string& profileFolder) : driver_(driver) {
        std::string args;
        for (const char* a : {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync",
                              "--disable-dev-shm-usage", "--window-size=1280,800", "--lang=zh-CN"})
            args += JsonQuote(a) + ",";
        // Added last and without a comma, which closes the list that the loop left with a trailing
        // one.
        args += JsonQuote("--user-data-dir=" + profileFolder);
        const std::string answer = driver_.Call(
            "POST", "/session",
            R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","pageLoadStrategy":"normal","timeouts":{"pageLoad":30000,"script":10000},)"
            R"("goog:chromeOptions":{"binary":")" + std::string(kChromium) + R"(","args":[)" + args + "]}}}}");
        // Path builds on this id, so the timeouts can be set only after it is known.
        id_ = JsonString(answer, "sessionId");
        if (id_.empty()) throw std::runtime_error("no browser session: " + answer);
        // an element looked for while the next page loads is waited for, up to 10 s
        driver_.Call("POST", Path("/timeouts"), R"({"implicit":10000})");
    }
    ~Browser() {
        // An exception leaving a destructor would end the test program, so a failed close is
        // ignored.
        try {
            driver_.Call("DELETE", Path(""));
        } catch (...) {
        }
    }

    void Open(const std::string& url) { driver_.Call("POST", Path("/url"), "{\"url\":" + JsonQuote(url) + "}"); }
    // Returns the id of the first match. Click, Type and Text look their element up anew each
    // time, because an id from an earlier page is no longer valid after a load.
    std::string Find(const std::string& css) {
        const std::string answer =
            driver_.Call("POST", Path("/element"), "{\"using\":\"css selector\",\"value\":" + JsonQuote(css) + "}");
        return JsonString(answer, kElementKey);
    }
    void Click(const std::string& css) { driver_.Call("POST", Path("/element/" + Find(css) + "/click")); }
    void Type(const std::string& css, const std::string& text) {
        driver_.Call("POST", Path("/element/" + Find(css) + "/value"), "{\"text\":" + JsonQuote(text) + "}");
    }
    std::string Text(const std::string& css) { return JsonString(driver_.Call("GET", Path("/element/" + Find(css) + "/text")), "value"); }
    std::string Url() { return JsonString(driver_.Call("GET", Path("/url")), "value"); }
    std::string ScreenshotPng() {
        const std::string base64 = JsonString(driver_.Call("GET", Path("/screenshot")), "value");
        // Four Base64 characters hold three bytes, so this is the full size before padding is
        // taken off.
        std::string png(base64.size() / 4 * 3, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                      reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
        if (n < 0) throw std::runtime_error("screenshot is not Base64");
        // The decoder counts padding as bytes: eight characters ending in "==" decode to 6, of
        // which 4 are real.
        png.resize(static_cast<std::size_t>(n) - (base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0));
        return png;
    }

private:
    std::string Path(const std::string& rest) { return "/session/" + id_ + rest; }
    Driver& driver_;
    std::string id_;
};

TEST_F(WebTest, ChromiumLogsInPicksTheShopStorehouseAndReadsAQuantityThatTheLedgerHolds) {
    // A profile inside the demo folder keeps this browser apart from any other profile on the
    // machine.
    const auto profileFolder = demo_->Folder() / "chromium-profile";
    std::filesystem::create_directories(profileFolder);
    // Declared before the browser so that it is destroyed after it.
    Driver driver;
    Browser browser(driver, profileFolder.string());
    const std::string site = "http://127.0.0.1:" + std::to_string(web_->Port());

    browser.Open(site + "/");
    // Without a cookie the start page answers with the login form.
    EXPECT_EQ(browser.Text("h1.caption"), "系统登录");
    browser.Type("#user", "10101");
    browser.Type("#password", "123456");
    browser.Click("#login");
    // An assertion that stops the test, since the later steps need a logged-in page.
    ASSERT_NE(browser.Text("footer.status").find("登录账套：演示账套"), std::string::npos);
    EXPECT_NE(browser.Text("footer.status").find("用户：张伟"), std::string::npos);

    browser.Click("#pick");
    EXPECT_EQ(browser.Text("h1.caption"), "仓库选择");
    browser.Click("label[for=\"s10302\"]");
    browser.Click("#ok");

    // Waits for the grid row to appear, so the address read next is that of the stock page and no
    // longer the picker's.
    const std::string shown = browser.Text("tr[data-goods=\"30010\"] td.qty");
    EXPECT_NE(browser.Url().find("store=10302"), std::string::npos) << browser.Url();
    const std::string ledger = Rows("SELECT QTY FROM STOCK WHERE STOREHOUSE_ID = 10302 AND GOODSID = 30010").at(0).at(0);
    // Compared as numbers because the page trims zeros: "12.5" on the page and "12.500" from the
    // database are equal.
    EXPECT_DOUBLE_EQ(std::stod(shown), std::stod(ledger));

    // The temporary stream is closed at the end of this statement, so the size read next covers
    // the whole file.
    std::ofstream(zembra::testing::TestPath("WebScreenshot"), std::ios::binary) << browser.ScreenshotPng();
    EXPECT_GT(std::filesystem::file_size(zembra::testing::TestPath("WebScreenshot")), 1000u);
}

} // namespace
