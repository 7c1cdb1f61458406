#include "zembra/fb/services.hpp"

#include "internal.hpp"
#include "zembra/fb/attachment.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace zembra::fb {

namespace {

using detail::Status;

class XpbBuilder {
public:
    explicit XpbBuilder(unsigned kind) {
        b_ = detail::util()->getXpbBuilder(&st_.w, kind, nullptr, 0);
        st_.check();
    }
    ~XpbBuilder() { b_->dispose(); }
    XpbBuilder(const XpbBuilder&) = delete;
    XpbBuilder& operator=(const XpbBuilder&) = delete;

    void tag(unsigned char t) { b_->insertTag(&st_.w, t); st_.check(); }
    void string(unsigned char t, const std::string& v) { b_->insertString(&st_.w, t, v.c_str()); st_.check(); }
    void integer(unsigned char t, int v) { b_->insertInt(&st_.w, t, v); st_.check(); }
    const unsigned char* data() { auto p = b_->getBuffer(&st_.w); st_.check(); return p; }
    unsigned size() { auto n = b_->getBufferLength(&st_.w); st_.check(); return n; }

private:
    Status st_;
    Firebird::IXpbBuilder* b_ = nullptr;
};

// One attachment to the services manager, released at the end of the scope.
class ServiceManager {
public:
    explicit ServiceManager(const ServiceSettings& s) {
        provider_ = detail::master()->getDispatcher();
        XpbBuilder spb(Firebird::IXpbBuilder::SPB_ATTACH);
        if (!s.user.empty()) spb.string(isc_spb_user_name, s.user);
        if (!s.password.empty()) spb.string(isc_spb_password, s.password);
        std::string name = s.host.empty() ? "service_mgr" : s.host + ":service_mgr";
        svc_ = provider_->attachServiceManager(&st_.w, name.c_str(), spb.size(), spb.data());
        if (st_.w.getState() & Firebird::IStatus::STATE_ERRORS) {
            provider_->release();
            st_.check();
        }
    }
    ~ServiceManager() {
        if (svc_) {
            svc_->detach(&st_.w);
            if (st_.w.getState() & Firebird::IStatus::STATE_ERRORS) svc_->release();
        }
        provider_->release();
    }
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    void start(XpbBuilder& spb) {
        svc_->start(&st_.w, spb.size(), spb.data());
        st_.check();
    }

    // Sends one query item and returns the raw answer.
    std::vector<unsigned char> query(unsigned char item) {
        std::vector<unsigned char> buf(16384);
        svc_->query(&st_.w, 0, nullptr, 1, &item, static_cast<unsigned>(buf.size()), buf.data());
        st_.check();
        return buf;
    }

    // Reads the verbose output of the started action until its end. When the action fails, waits
    // until the engine has finished with it before the error goes on: a service thread still at
    // work when the caller detaches (or the process ends) may crash the process.
    std::string drain() {
        try {
            return readLines();
        } catch (const Error&) {
            waitUntilStopped();
            // The service's thread still winds down for a moment after it reports the end.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw;
        }
    }

private:
    std::string readLines() {
        std::string log;
        for (;;) {
            std::vector<unsigned char> buf = query(isc_info_svc_line);
            if (buf[0] != isc_info_svc_line) break;
            auto len = static_cast<std::size_t>(isc_vax_integer(reinterpret_cast<const char*>(buf.data() + 1), 2));
            if (len == 0) break;
            log.append(reinterpret_cast<const char*>(buf.data() + 3), len);
            log += '\n';
        }
        return log;
    }

    // Asks whether the action still runs, every 10 ms for at most 10 s; any error ends the wait.
    void waitUntilStopped() noexcept {
        for (int i = 0; i < 1000; ++i) {
            Status st;
            unsigned char item = isc_info_svc_running;
            unsigned char buf[16] = {};
            svc_->query(&st.w, 0, nullptr, 1, &item, sizeof buf, buf);
            if (st.w.getState() & Firebird::IStatus::STATE_ERRORS) return;
            if (buf[0] != isc_info_svc_running || isc_vax_integer(reinterpret_cast<const char*>(buf + 1), 4) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Status st_;
    Firebird::IProvider* provider_ = nullptr;
    Firebird::IService* svc_ = nullptr;
};

} // namespace

Services::Services(ServiceSettings settings) : settings_(std::move(settings)) {}

std::string Services::serverVersion() const {
    ServiceManager sm(settings_);
    std::vector<unsigned char> buf = sm.query(isc_info_svc_server_version);
    if (buf[0] != isc_info_svc_server_version) throw Error("the services manager gave no version");
    auto len = static_cast<std::size_t>(isc_vax_integer(reinterpret_cast<const char*>(buf.data() + 1), 2));
    return std::string(reinterpret_cast<const char*>(buf.data() + 3), len);
}

namespace {

// The engine gives a database the garbage-collection policy of the attachment that opens it first,
// and the services manager of the embedded engine passes no configuration to the database that
// the backup opens (a configuration in the service's own attach block does not reach it). So for a
// backup by the embedded engine one of our attachments, which collect cooperatively, holds the
// database open first: the backup then joins it and the engine starts no collector thread for it
// (see docs/operations.md, "The embedded engine"). Where that attach fails, the backup goes on alone
// and reports its own error.
std::optional<Attachment> holdOpenForBackup(const ServiceSettings& settings, const std::string& database) {
    if (!settings.host.empty()) return std::nullopt;
    ConnectSettings connect(database);
    connect.user = settings.user;
    connect.password = settings.password;
    try {
        return Attachment::attach(connect);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

std::string Services::backup(const std::string& database, const std::string& backupFile) const {
    const std::optional<Attachment> held = holdOpenForBackup(settings_, database);
    ServiceManager sm(settings_);
    XpbBuilder spb(Firebird::IXpbBuilder::SPB_START);
    spb.tag(isc_action_svc_backup);
    spb.string(isc_spb_dbname, database);
    spb.string(isc_spb_bkp_file, backupFile);
    spb.tag(isc_spb_verbose);
    sm.start(spb);
    return sm.drain();
}

std::string Services::restore(const std::string& backupFile, const std::string& database,
                              const RestoreOptions& options) const {
    ServiceManager sm(settings_);
    XpbBuilder spb(Firebird::IXpbBuilder::SPB_START);
    spb.tag(isc_action_svc_restore);
    spb.string(isc_spb_bkp_file, backupFile);
    spb.string(isc_spb_dbname, database);
    spb.integer(isc_spb_options, options.replace ? isc_spb_res_replace : isc_spb_res_create);
    if (options.pageSize) spb.integer(isc_spb_res_page_size, static_cast<int>(options.pageSize));
    spb.tag(isc_spb_verbose);
    sm.start(spb);
    return sm.drain();
}

std::string clientVersion() {
    unsigned v = detail::util()->getClientVersion();
    return std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
}

} // namespace zembra::fb
