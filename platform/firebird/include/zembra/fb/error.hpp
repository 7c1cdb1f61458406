#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::fb {

// The one exception type of the Firebird layer. Engine errors carry the engine's full message,
// the SQLCODE and every GDS code of the status vector; errors found by the layer itself (a bad
// conversion, an unknown parameter name) carry only a message, SQLCODE 0 and no GDS code.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    Error(const std::string& message, int sqlCode, std::vector<std::intptr_t> gdsCodes,
          std::string userMessage);

    int sqlCode() const noexcept { return sqlCode_; }
    const std::vector<std::intptr_t>& gdsCodes() const noexcept { return gdsCodes_; }
    // The first GDS code, 0 when there is none.
    std::intptr_t gdsCode() const noexcept { return gdsCodes_.empty() ? 0 : gdsCodes_.front(); }
    bool hasGds(std::intptr_t code) const noexcept;

    // For an exception raised in PSQL (EXCEPTION E or EXCEPTION E 'text'): exactly the text the
    // procedure gave, or the exception's own text. Empty for every other error.
    const std::string& userMessage() const noexcept { return userMessage_; }
    bool isUserException() const noexcept { return isUserException_; }

private:
    int sqlCode_ = 0;
    std::vector<std::intptr_t> gdsCodes_;
    std::string userMessage_;
    bool isUserException_ = false;
};

} // namespace zembra::fb
