// What an outside audit sent to a served demo account set over 127.0.0.1, each attack as the
// attacker sent it: every one is refused or harmless, plain SQL shows that nothing changed, and a
// real client still works after each. The memory the server holds during the frame and bomb
// attacks is printed (resident set before, at the peak, after).
#include "server_fixture.hpp"

#include "kv/app/LoginService.hpp"
#include "kv/posting/BillService.hpp"
#include "kv/server/ProfileManager.hpp"

#include "zembra/data/dataset.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/remoting/channel_protocol.hpp"
#include "zembra/remoting/message.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace kvtest;
namespace kvl = ::kvLibrary;

// Ids of rows that the demo account set is expected to hold; the drafts and the point changes
// below refer to them directly.
constexpr std::int64_t kStore = 10301;
constexpr std::int64_t kSupplier = 10501;
constexpr std::int64_t kGoods = 30010;
constexpr std::int64_t kCard = 10911;        // VIP0001
constexpr std::int64_t kDraftsOnly = 10106;  // may make drafts, no more

// A client of the bill services logged in as a demo user.
struct BillClient : kvtest::LoggedInChannel {
    // The base class opens the channel and logs in before the proxies are built on that channel,
    // so a BillClient is ready for calls as soon as it exists.
    BillClient(std::uint16_t port, std::int64_t user, const std::string& accountSet = "Demo")
        : LoggedInChannel(port, user, accountSet), bill(channel), business(channel) {}
    kvl::TkvBillService_Proxy bill;
    kvl::TkvBusinessService_Proxy business;
};

// A socket that sends what no client channel would, from a chosen loopback address.
class RawSocket {
public:
    // Binding before connecting sets the address the server sees. The local port stays 0, so the
    // system picks a free one and many sockets can share an address.
    RawSocket(std::uint16_t port, const char* from = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            throw std::runtime_error("cannot connect");
        // A server that neither answers nor closes makes recv fail after ten seconds, which ends
        // the read loops instead of hanging the test.
        timeval wait{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawSocket() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number had been given to another connection.
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // False once the server has closed or reset the connection.
    bool send(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the whole test process. One call may take fewer bytes than asked,
            // hence the loop.
            const ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool send(const std::vector<std::uint8_t>& bytes) { return send(bytes.data(), bytes.size()); }
    // Greets; false when the server closed the connection instead of answering.
    bool greet() {
        const std::uint8_t hello[] = {'Z', 'C', 'H', 'N', 1, 0, 0, 0};
        if (!send(hello, sizeof hello)) return false;
        std::uint8_t reply[rm::channel_protocol::kServerHelloSize];
        std::size_t got = 0;
        // TCP may deliver the reply in pieces, so reading goes on until the whole hello has
        // arrived; a close, an error or the timeout counts as not served.
        while (got < sizeof reply) {
            const ssize_t n = ::recv(fd_, reply + got, sizeof reply - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything the server sends until it closes the connection.
    std::vector<std::uint8_t> readToEnd() {
        std::vector<std::uint8_t> all;
        std::uint8_t buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) all.insert(all.end(), buf, buf + n);
        return all;
    }
    // The text of the connection error the server closed with.
    std::string connectionError() {
        // Expects everything left on the connection to be one message holding an exception.
        // Anything else, an empty answer included, becomes a text in brackets, so the row fails
        // with a readable reason rather than an exception inside a sender thread.
        const auto bytes = readToEnd();
        try {
            return rm::readExceptionBody(rm::decodeMessage(bytes)).text;
        } catch (const std::exception& e) {
            return std::string("(no connection error: ") + e.what() + ")";
        }
    }

private:
    int fd_;
};

// The process's resident set in KiB ("VmRSS") or its peak since the last reset ("VmHWM").
long MemoryKiB(const std::string& key) {
    // The server runs inside the test process, so these figures cover both sides, including the
    // buffers of the test's own senders. A key that is not there gives -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}
// On Linux, writing 5 to clear_refs sets the peak back to the present resident size; without it
// VmHWM would still show the highest point of an earlier row.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A request frame for kvBillService.GetBillCode whose body is a zstd frame that unpacks to `size`
// zero bytes: a few kilobytes on the wire. Packed piece by piece, so that the bomb is never whole
// in this process either.
std::vector<std::uint8_t> CompressedBomb(std::uint32_t size) {
    rm::Message m;
    m.library = "kvLibrary";
    m.interfaceName = "kvBillService";
    m.messageName = "GetBillCode";
    m.requestId = 1;
    // The message is encoded with an empty body, and the compressed body is then added by hand,
    // since the encoder should not see the data.
    std::vector<std::uint8_t> frame = rm::encodeMessage(m);
    // Marks the body as compressed in the finished frame. The offset has to agree with the place
    // where encodeMessage puts the flags.
    frame[10] |= rm::message_flags::kCompressed;
    // The unpacked size goes before the zstd data, lowest byte first: 256 MiB is 0x10000000 and is
    // sent as 00 00 00 10.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    // Lets zstd write the content size into its frame header. The amount fed in below must then be
    // exactly this, or the last call reports an error.
    ZSTD_CCtx_setPledgedSrcSize(cctx, size);
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
    for (std::uint32_t done = 0; done < size;) {
        const std::size_t chunk = std::min<std::size_t>(zeros.size(), size - done);
        done += static_cast<std::uint32_t>(chunk);
        ZSTD_inBuffer in{zeros.data(), chunk, 0};
        // Only the last piece ends the zstd frame; ending an earlier one would split the data into
        // several frames.
        const auto mode = done == size ? ZSTD_e_end : ZSTD_e_continue;
        for (bool finished = false; !finished;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
            frame.insert(frame.end(), out.data(), out.data() + o.pos);
            // A middle piece is done once its input is used up, but the last one only when zstd
            // reports that nothing is left to flush, which may take several rounds through the
            // output buffer.
            finished = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
        }
    }
    ZSTD_freeCCtx(cctx);
    // The length prefix does not count its own four bytes and can be filled in only now, when the
    // compressed size is known.
    const std::uint32_t length = static_cast<std::uint32_t>(frame.size() - 4);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return frame;
}

// Fixture with the tools the table's rows share: drafts, an ordinary client to run afterwards, and
// memory figures. The rows are lambdas and not members of the class, which is why the inherited
// helpers are made public.
class AttackTest : public ServerTest {
public:
    // The attacks of the table reach the fixture through a reference.
    using ServerTest::ClearEvents;
    using ServerTest::demo_;
    using ServerTest::Events;
    using ServerTest::Execute;
    using ServerTest::module_;
    using ServerTest::Scalar;

protected:
    void SetUp() override {
        // The bill services are registered before the base class sets up its part, so that they
        // are known by the time a client calls them.
        kv::posting::RegisterBillServices();
        ServerTest::SetUp();
    }

public:

    std::uint16_t Port() const { return module_->Port(); }
    // Draws from the database's generator, so each call gives a new id, and an id drawn for a save
    // that was refused is not handed out again.
    std::int64_t NewId() { return std::stoll(Scalar("SELECT GEN_ID(GEN_KESTREL_ID, 1) FROM RDB$DATABASE")); }

    // A purchase or stock-take draft as the bill screen saves it, with the header's maker and
    // auditor and the line's id as given (nullopt: the field is sent empty).
    std::string SaveDraft(BillClient& c, const std::string& type, std::optional<std::int64_t> lineId, std::int64_t maker,
                          std::optional<std::int64_t> auditor, std::int64_t* billId = nullptr) {
        // NewBill supplies the ids in info and two empty-bodied tables, the header first and the
        // lines second; the deltas go back in the same order.
        std::optional<kvl::BillInfo> info;
        auto tables = data::readDatasets(c.bill.NewBill(type, info, std::nullopt));
        auto& bill = tables.at(0);
        auto& detail = tables.at(1);
        // Handed out before the save, so the caller has the id even if the save is refused.
        if (billId) *billId = info->BillId;
        bill.append();
        bill.setValue("ID_", info->BillId);
        bill.setValue("CODE_", std::string());
        bill.setValue("BILLDATE", fb::Timestamp::parse("2026-01-15"));
        bill.setValue("BILLTYPE_ID", info->BillTypeId);
        bill.setValue("SRCSHOP_ID", std::int64_t(2));
        bill.setValue("DESTSTOREHOUSE_ID", kStore);
        if (type == "Purchase") bill.setValue("PARTNER_ID", kSupplier);
        bill.setValue("BILLMAKER_ID", maker);
        bill.setValue("OPERATOR_ID", maker);
        if (auditor) bill.setValue("AUDITOR_ID", *auditor);
        bill.setValue("BILLSTATUS", std::int64_t(0));
        // The header total has to match the single line below: 2 pieces at 5.0 make 10.0.
        bill.setValue("TOTALMONEY", 10.0);
        bill.post();
        detail.append();
        detail.setValue("ID_", lineId.value_or(NewId()));
        detail.setValue("BILL_ID", info->BillId);
        detail.setValue("BILLTYPE_ID", info->BillTypeId);
        detail.setValue("GOODS_ID", kGoods);
        detail.setValue("BASEGOODSID", kGoods);
        detail.setValue("GOODSRATE", 1.0);
        detail.setValue("QTY", 2.0);
        detail.setValue("PRICE", 5.0);
        detail.setValue("TOTALMONEY", 10.0);
        detail.setValue("INOUT", std::int64_t(1));
        detail.setValue("DESTSTOREHOUSE_ID", kStore);
        detail.post();
        std::vector<data::Delta> deltas{data::makeDelta(bill), data::makeDelta(detail)};
        // The line gets an id first and loses it again in the finished delta, so what reaches the
        // server is an inserted row whose ID_ is empty.
        if (!lineId) deltas[1].changes.at(0).newValues.at(static_cast<std::size_t>(deltas[1].fieldIndex("ID_"))) = data::Value();
        // Gives the text of the error, or "<no error>" when the save went through; the rows
        // compare against both.
        return Refusal([&] { c.bill.SaveBillData(info->BillId, data::writeDeltas(deltas), false); });
    }

    // A real client after the attack: logs in, reads, writes a draft.
    void RealClientStillWorks(const std::string& after) {
        SCOPED_TRACE("a real client after: " + after);
        // A new login each time, so the check covers the login as well as the read and the write.
        // It saves a purchase draft, so a row must not leave behind a state in which purchases are
        // refused.
        BillClient clerk(Port(), 10101);
        auto departments = data::readDatasets(clerk.business.GetData(kvl::StringArray{"Department"}, std::nullopt));
        EXPECT_GT(departments.at(0).recordCount(), 0u);
        EXPECT_EQ(SaveDraft(clerk, "Purchase", NewId(), 10101, std::nullopt), "<no error>");
    }

    // Prints and keeps the server's memory around an attack.
    struct MemoryFigures {
        long before = 0, peak = 0, after = 0;
    };
    template <class F>
    MemoryFigures Measure(const char* what, F&& attack) {
        MemoryFigures m;
        m.before = MemoryKiB("VmRSS");
        ResetPeakMemory();
        attack();
        m.peak = MemoryKiB("VmHWM");
        // Gives the server's threads a moment to let go of their buffers, so that the last figure
        // shows what is really kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m.after = MemoryKiB("VmRSS");
        std::printf("[memory] %s: resident %ld KiB before, %ld KiB at the peak, %ld KiB after\n", what, m.before, m.peak, m.after);
        // Puts the figures into the test report too, where they can be compared from run to run.
        RecordProperty(std::string(what) + " KiB before/peak/after",
                       std::to_string(m.before) + "/" + std::to_string(m.peak) + "/" + std::to_string(m.after));
        return m;
    }
};

// One row of the table: prepare runs first, then send, and the loop compares the answer with
// expected. Since expected is searched for as a part of the answer, wording around it may change
// without breaking the row.
struct Attack {
    const char* what;
    // Sets the stage; returns the SQL whose answer the attack must not change (empty: none).
    std::function<std::string(AttackTest&)> prepare;
    // Sends the attack; returns what the attacker got back.
    std::function<std::string(AttackTest&)> send;
    // A part of what the attacker must get.
    std::string expected;
};

TEST_F(AttackTest, WhatTheAuditSentIsRefusedOrHarmlessAndARealClientStillWorks) {
    // Set by the merge row's prepare and read by its send, which is why both lambdas capture it by
    // reference.
    std::int64_t draft = 0;
    // Holds the silent connections beyond their own row, so the rows that follow also run while
    // those connections are still open.
    std::vector<std::unique_ptr<RawSocket>> idle;
    const Attack attacks[] = {
        {"a login to the master account set with an empty password",
         [](AttackTest&) { return std::string("SELECT COUNT(*) FROM EMPLOYEES"); },
         [](AttackTest& t) {
             Client c(t.Port());
             std::string error;
             const bool in = c.login.ClientLogin("0", "", "Kovra", error);
             // The session count is part of the answer, so a login that is refused but leaves a
             // session behind fails as well.
             return (in ? "logged in" : error) + " / sessions " + std::to_string(t.module_->SessionManager().count());
         },
         "指定名称的账套不存在，不能登录！Kovra / sessions 0"},
        {"two frames that announce 900 MB each and stream their first 64 MB", nullptr,
         [](AttackTest& t) {
             std::string errors[2];
             const auto m = t.Measure("two 900 MB frames", [&] {
                 std::thread senders[2];
                 for (int i = 0; i < 2; ++i)
                     senders[i] = std::thread([&, i] {
                         RawSocket raw(t.Port());
                         raw.greet();
                         std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
                         const std::uint32_t length = 900'000'000;
                         // The first four bytes of the first chunk are the length prefix, lowest
                         // byte first. The server's message names 900000004 bytes because it adds
                         // the prefix itself.
                         for (int b = 0; b < 4; ++b) chunk[b] = static_cast<std::uint8_t>(length >> (8 * b));
                         // After the first chunk the prefix bytes become filler like the rest, so
                         // the stream is one long frame. Sending stops after 64 chunks or as soon
                         // as the server closes.
                         for (int sent = 0; sent < 64 && raw.send(chunk); ++sent) std::fill_n(chunk.begin(), 4, 0x5A);
                         errors[i] = raw.connectionError();
                     });
                 for (auto& s : senders) s.join();
             });
             // The figures are in KiB, so the bound is 32 MiB, against 128 MiB that the two
             // senders would stream if they were let through.
             EXPECT_LT(m.peak - m.before, 32 * 1024) << "the server buffered what a stranger announced";
             return errors[0] + " | " + errors[1];
         },
         "frame of 900000004 bytes exceeds the limit of 65536"},
        {"a zstd frame of a few KiB that unpacks to 256 MiB, on four connections", nullptr,
         [](AttackTest& t) {
             const auto bomb = CompressedBomb(256u * 1024 * 1024);
             // Makes sure the frame is small enough on the wire to pass the limit of 65536 bytes,
             // so that the refusal comes from the unpacked size and not from the frame's length.
             EXPECT_LT(bomb.size(), 16u * 1024);
             std::string errors[4];
             const auto m = t.Measure("compressed bomb", [&] {
                 std::thread senders[4];
                 for (int i = 0; i < 4; ++i)
                     senders[i] = std::thread([&, i] {
                         for (int round = 0; round < 10; ++round) {
                             RawSocket raw(t.Port());
                             raw.greet();
                             raw.send(bomb);
                             // Each round overwrites the one before, so the text that counts is
                             // that of the tenth connection of each thread.
                             errors[i] = raw.connectionError();
                         }
                     });
                 for (auto& s : senders) s.join();
             });
             // The bound of 64 MiB is a quarter of one unpacked body, so unpacking even a single
             // one in full would exceed it.
             EXPECT_LT(m.peak - m.before, 64 * 1024) << "the server unpacked a stranger's bomb";
             return errors[0];
         },
         "after decompression exceeds the limit of 65536"},
        {"1000 connections from one address that greet and then say nothing", nullptr,
         [&idle](AttackTest& t) {
             for (int i = 0; i < 1000; ++i) {
                 auto raw = std::make_unique<RawSocket>(t.Port(), "127.0.0.2");
                 if (raw->greet()) idle.push_back(std::move(raw));
             }
             return std::to_string(idle.size()) + " of 1000 served";
         },
         "64 of 1000 served"},
        {"a merge of \"9.90001e5\"-style ids by a user who may not delete drafts",
         [&draft](AttackTest& t) {
             BillClient maker(t.Port(), 10101);
             EXPECT_EQ(t.SaveDraft(maker, "StockCheck", t.NewId(), 10101, std::nullopt, &draft), "<no error>");
             return "SELECT COUNT(*) FROM BILL WHERE ID_ = " + std::to_string(draft);
         },
         [&draft](AttackTest& t) {
             BillClient clerk(t.Port(), kDraftsOnly);
             const std::string digits = std::to_string(draft);
             // Writes the same number in another form: 990001 becomes 9.90001e5, the exponent
             // being the count of digits less one. The plain form is sent as well, to show that it
             // reaches the permission check.
             const std::string scientific = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(digits.size() - 1);
             const auto date = rm::DateTime::fromCivil(2026, 1, 15);
             return Refusal([&] { clerk.bill.MergeStockCheckBill(scientific, date, t.NewId(), false); }) + " | " +
                    Refusal([&] { clerk.bill.MergeStockCheckBill(digits, date, t.NewId(), false); });
         },
         "不是有效的编号！ | 发生错误:您没有此单据的删除权限！"},
        {"a change of another account set's configuration seen by a clerk of this one", nullptr,
         [](AttackTest& t) {
             kv::server::ServerObject().GetProfileManager().CreateProfile("二店", true);
             // Two listeners with the same user id in different account sets, and a third client
             // that makes the change in Demo; only the account set separates the listeners.
             BillClient there(t.Port(), 10101, "二店"), here(t.Port(), 10101), writer(t.Port(), 0);
             there.business.RegisterForDataChangeNotification("Department");
             here.business.RegisterForDataChangeNotification("Department");
             auto sets = data::readDatasets(writer.business.GetData(kvl::StringArray{"Department"}, std::nullopt));
             sets[0].edit();
             sets[0].setValue("NAME_", data::Value("门市部"));
             sets[0].post();
             const data::Delta delta = data::makeDelta(sets[0]);
             writer.business.UpdateData(data::writeDeltas(std::span<const data::Delta>(&delta, 1)));
             // Counts what waits for each session without fetching it: the listener in Demo must
             // have one event and the one in the other set none.
             auto& events = t.module_->EventRepository();
             return "二店 " + std::to_string(events.pending(there.channel.sessionId())) + ", Demo " +
                    std::to_string(events.pending(here.channel.sessionId()));
         },
         "二店 0, Demo 1"},
        {"5000 points by a drafts-only user who names operator 0",
         [](AttackTest&) {
             // Joins the score and the number of history rows into one text, so a change in either
             // shows in a single comparison.
             return "SELECT CURSCORE || '/' || (SELECT COUNT(*) FROM VIPSCOREHISTORY) FROM VIPCARD WHERE ID_ = " + std::to_string(kCard);
         },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), kDraftsOnly);
             return Refusal([&] { clerk.bill.ModifyVIPScore(kCard, 5000, 0, "补积分"); });
         },
         "您没有“VIP积分管理”的修改权限！"},
        {"a score that is not a number, by a user with the right",
         [](AttackTest&) {
             return "SELECT CURSCORE || '/' || (SELECT COUNT(*) FROM VIPSCOREHISTORY) FROM VIPCARD WHERE ID_ = " + std::to_string(kCard);
         },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             // Neither NaN nor infinity can be caught by comparing the new score with zero in the
             // usual way, so they are tried apart from -10000, which is a proper number refused
             // for making the score negative.
             return Refusal([&] { clerk.bill.ModifyVIPScore(kCard, std::nan(""), 10101, "x"); }) + " | " +
                    Refusal([&] { clerk.bill.ModifyVIPScore(kCard, -std::numeric_limits<double>::infinity(), 10101, "x"); }) +
                    " | " + Refusal([&] { clerk.bill.ModifyVIPScore(kCard, -10000, 10101, "x"); });
         },
         "错误:积分必须是有效的数字！ | 错误:积分必须是有效的数字！ | 错误:手工冲减积分出现负数!"},
        {"thirty wrong passwords for the administrator, then the right one", nullptr,
         [](AttackTest& t) {
             // Drops log events of earlier rows, so that the count below covers only the thirty
             // attempts made here.
             t.ClearEvents();
             Client guesser(t.Port());
             int refused = 0;
             for (int i = 0; i < 30; ++i) refused += guesser.Login("0", "guess" + std::to_string(i)) ? 0 : 1;
             const auto delay = t.module_->LoginThrottle().DelayFor("127.0.0.1", "DEMO/0");
             std::string unknown;
             // An unknown id is tried after the delay has been read, so it has no influence on the
             // figure that is compared.
             guesser.login.ClientLogin("99999", "guess", "Demo", unknown);
             std::size_t logged = 0;
             for (const auto& e : t.Events(kv::server::WM_SERVER_LOG))
                 logged += e.second.find("登录失败：账套<Demo> 用户<0> 来自 127.0.0.1：登录密码不正确！") != std::string::npos;
             const bool in = guesser.Login("0", "admin");
             // The delay must have stopped at eight times the configured step despite thirty
             // failures, and the right password must still be accepted.
             return std::to_string(refused) + " refused, " + std::to_string(logged) + " logged, slowed " +
                    (delay.count() == 8 * t.module_->Config().LoginDelayMs ? "to the cap" : std::to_string(delay.count()) + " ms") +
                    ", unknown id: " + unknown + ", then " + (in ? "let in" : "locked out");
         },
         "30 refused, 30 logged, slowed to the cap, unknown id: 登录用户名不存在！, then let in"},
        {"a clear of another session's import rows",
         [](AttackTest& t) {
             t.Execute("INSERT INTO IMPORT_GOODS_TEMP (SESSION_ID) VALUES (4242)");
             return std::string("SELECT COUNT(*) FROM IMPORT_GOODS_TEMP WHERE SESSION_ID = 4242");
         },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             return Refusal([&] { clerk.bill.ClearImportGoods(4242); });
         },
         "导入数据不属于当前会话，不能清除！"},
        {"a read of the administrator's bill defaults",
         [](AttackTest& t) {
             // Stores a row for user 0, so an answer of 0 rows shows that it was withheld and not
             // that there was nothing to read.
             t.Execute("INSERT INTO USERBILLITEMS (USER_ID, BILLTYPE_ID) VALUES (0, 41)");
             return std::string();
         },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             return std::to_string(data::readDatasets(clerk.bill.GetUserBillItems(0, 41)).at(0).recordCount()) + " rows";
         },
         "0 rows"},
        {"a split template saved by a user without the template screen",
         [](AttackTest&) { return std::string("SELECT COUNT(*) FROM SPLITTEMPLETE"); },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), kDraftsOnly);
             auto templates = data::readDatasets(clerk.bill.GetSplitTemplete()).at(0);
             templates.append();
             templates.setValue("ID_", t.NewId());
             templates.setValue("NAME_", std::string("偷存的模板"));
             templates.post();
             auto delta = data::makeDelta(templates);
             // Names the target table for the server explicitly instead of relying on the name the
             // dataset came with.
             delta.name = "SplitTemplete";
             return Refusal([&] { clerk.bill.SaveSplitTemplete(data::writeDeltas(std::vector<data::Delta>{delta})); });
         },
         "您没有“拆装模板”的使用权限！"},
        {"a new bill whose delta names the administrator as maker and auditor", nullptr,
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             std::int64_t id = 0;
             const std::string saved = t.SaveDraft(clerk, "Purchase", t.NewId(), 0, 0, &id);
             // Reads the stored row directly: the maker must be the logged-in user and the auditor
             // must be empty, although the delta named 0 for both.
             return saved + ", maker " + t.Scalar("SELECT BILLMAKER_ID FROM BILL WHERE ID_ = " + std::to_string(id)) + ", auditor " +
                    t.Scalar("SELECT AUDITOR_ID FROM BILL WHERE ID_ = " + std::to_string(id));
         },
         "<no error>, maker 10101, auditor <null>"},
        {"a bill type whose stored permit type is 64",
         [](AttackTest& t) {
             t.Execute("UPDATE BILLTYPE SET ACTIONPERMIT = 64 WHERE UPPER(CODE_) = 'PURCHASE'");
             return std::string("SELECT COUNT(*) FROM BILL");
         },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             const std::string answer = t.SaveDraft(clerk, "Purchase", t.NewId(), 10101, std::nullopt);
             // Has to be undone here, before the loop's ordinary client saves a purchase draft of
             // this very type.
             t.Execute("UPDATE BILLTYPE SET ACTIONPERMIT = NULL WHERE UPPER(CODE_) = 'PURCHASE'");
             return answer;
         },
         "单据类型的权限设置无效：64"},
        {"a bill line without its id",
         [](AttackTest&) { return std::string("SELECT COUNT(*) FROM BILL"); },
         [](AttackTest& t) {
             BillClient clerk(t.Port(), 10101);
             return t.SaveDraft(clerk, "Purchase", std::nullopt, 10101, std::nullopt);
         },
         "字段ID_不能为空！"},
        {"a restore from a file that is no backup, to read the server's folders from the error",
         [](AttackTest& t) {
             const auto folder = t.module_->Config().EffectiveBackupFolder();
             std::filesystem::create_directories(folder);
             // The file lies in the configured backup folder under a plain name, so the restore
             // gets as far as its content and the error comes from there.
             std::ofstream(folder / "junk.QBK") << "not a backup";
             return std::string("SELECT COUNT(*) FROM BILL");
         },
         [](AttackTest& t) {
             BillClient admin(t.Port(), 0);
             kvl::TkvService_Proxy service(admin.channel);
             const std::string error = Refusal([&] { service.RestoreProfile("junk.QBK", "Demo"); });
             // Returns the whole error when it contains the folder, so a failing run prints the
             // text that gave it away.
             return error.find(t.demo_->Folder().string()) == std::string::npos ? std::string("no folder named") : error;
         },
         "no folder named"},
    };

    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        const std::string state = a.prepare ? a.prepare(*this) : std::string();
        // Read after prepare has done its own writing, so that only what send changes can make the
        // two values differ.
        const std::string before = state.empty() ? std::string() : Scalar(state);
        const std::string answer = a.send(*this);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure; the trace names
        // the row it belongs to.
        EXPECT_NE(answer.find(a.expected), std::string::npos) << answer;
        if (!state.empty()) EXPECT_EQ(Scalar(state), before) << state;
        RealClientStillWorks(a.what);
    }
    idle.clear();
}

// The points a user with the right changes by hand are his own doing, whoever the client names.
TEST_F(AttackTest, PointsChangedByHandRecordTheCallerAsTheOperator) {
    BillClient clerk(Port(), 10101);
    const std::string before = Scalar("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(kCard));
    // Names operator 0 although user 10101 is logged in; the history row read below must show the
    // latter.
    clerk.bill.ModifyVIPScore(kCard, 5, 0, "活动赠送");
    EXPECT_EQ(std::stod(Scalar("SELECT CURSCORE FROM VIPCARD WHERE ID_ = " + std::to_string(kCard))), std::stod(before) + 5);
    // The newest history row of the card is the one this call wrote, as the ids are taken to rise
    // with time.
    EXPECT_EQ(Scalar("SELECT FIRST 1 OPERATORID FROM VIPSCOREHISTORY WHERE CARDID = " + std::to_string(kCard) + " ORDER BY ID_ DESC"),
              "10101");
}

} // namespace
