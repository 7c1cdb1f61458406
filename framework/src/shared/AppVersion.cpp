/*
 * Supplies the product name, version texts fixed at compile time by the ZEMBRA_VERSION macros, and
 * a goods series that one process-wide object keeps as InitializeVersion last set it.
 */
#include "kv/shared/AppVersion.hpp"

namespace kv {

void TkvAppVersion::InitializeVersion(int goodsSeries) { goodsSeries_ = goodsSeries; }

std::string TkvAppVersion::GetProductName() const { return "Zembra"; }

std::string TkvAppVersion::GetProductVersion() const {
    return std::to_string(ZEMBRA_VERSION_MAJOR) + "." + std::to_string(ZEMBRA_VERSION_MINOR);
}

int TkvAppVersion::GetGoodsSeries() const { return goodsSeries_; }

TkvAppVersion& AppVersion() {
    static TkvAppVersion version;
    return version;
}

std::string TkvSysUtils::GetApplicationVersion() { return ZEMBRA_VERSION_TEXT; }

} // namespace kv
