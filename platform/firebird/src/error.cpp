#include "internal.hpp"

#include <algorithm>

namespace zembra::fb {

Error::Error(const std::string& message) : std::runtime_error(message) {}

Error::Error(const std::string& message, int sqlCode, std::vector<std::intptr_t> gdsCodes,
             std::string userMessage)
    : std::runtime_error(message), sqlCode_(sqlCode), gdsCodes_(std::move(gdsCodes)),
      userMessage_(std::move(userMessage)) {
    isUserException_ = hasGds(isc_except);
}

bool Error::hasGds(std::intptr_t code) const noexcept {
    return std::find(gdsCodes_.begin(), gdsCodes_.end(), code) != gdsCodes_.end();
}

namespace detail {

namespace {

struct Cluster {
    ISC_STATUS code;   // the GDS code, 0 for a cluster that is not one
    std::string line;  // its text as the engine words it
};

// The status vector split into its clusters, each with its text.
std::vector<Cluster> clusters(const ISC_STATUS* vector) {
    std::vector<Cluster> out;
    char buffer[1024];
    const ISC_STATUS* p = vector;
    while (p && *p != isc_arg_end) {
        ISC_STATUS code = p[0] == isc_arg_gds ? p[1] : 0;
        if (fb_interpret(buffer, sizeof buffer, &p) <= 0) break;
        out.push_back({code, buffer});
    }
    return out;
}

// A PSQL exception comes as isc_except (with its number), the exception's name, then its text
// (isc_random for a plain text, isc_formatted_exception for one with USING parameters).
std::string exceptionText(const std::vector<Cluster>& cs) {
    for (std::size_t i = 0; i + 2 < cs.size(); ++i) {
        if (cs[i].code != isc_except) continue;
        if (cs[i + 1].code == isc_random &&
            (cs[i + 2].code == isc_random || cs[i + 2].code == isc_formatted_exception))
            return cs[i + 2].line;
        break;
    }
    return {};
}

} // namespace

void throwStatus(Firebird::IStatus* status) {
    const ISC_STATUS* vector = status->getErrors();
    std::vector<Cluster> cs = clusters(vector);
    std::string message;
    std::vector<std::intptr_t> codes;
    for (const Cluster& c : cs) {
        if (!message.empty()) message += '\n';
        message += c.line;
        if (c.code) codes.push_back(c.code);
    }
    if (message.empty()) message = "unknown Firebird error";
    int sqlCode = static_cast<int>(isc_sqlcode(vector));
    throw Error(message, sqlCode, std::move(codes), exceptionText(cs));
}

} // namespace detail
} // namespace zembra::fb
