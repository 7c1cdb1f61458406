#pragma once

#include <string>

namespace kv {

// The product identity of the running program. Until InitializeVersion runs (the headless
// service mode never calls it) the defaults stand: product "Zembra", goods series 0.
class TkvAppVersion {
public:
    // goodsSeries: 0 ordinary goods, 1 clothing goods (goods with colours and sizes).
    void InitializeVersion(int goodsSeries);
    std::string GetProductName() const;
    // The product's version, "major.minor" (e.g. "3.0").
    std::string GetProductVersion() const;
    int GetGoodsSeries() const;

private:
    int goodsSeries_ = 0;
};

TkvAppVersion& AppVersion();

namespace TkvSysUtils {
// The program's own version text, "major.minor.patch" of the build (e.g. "3.0.0").
std::string GetApplicationVersion();
} // namespace TkvSysUtils

} // namespace kv
