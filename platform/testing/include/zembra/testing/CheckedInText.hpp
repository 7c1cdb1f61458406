// A text the repository keeps but the code writes (the screen list, the routine list of the database
// guide) is checked against what the code gives today. A difference fails the test once, naming the
// first line that differs and how to write the file anew, so a reviewer reads one line, not two files.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zembra::testing {

// Adds one failure when `checkedIn` and `wanted` differ: "<where> differs from <source> at line N",
// both lines, and `refresh` (the command that writes the file anew).
inline void ExpectCheckedInText(const std::string& checkedIn, const std::string& wanted, const std::string& where,
                                const std::string& source, const std::string& refresh) {
    if (checkedIn == wanted) return;
    std::istringstream want(wanted), have(checkedIn);
    std::string w, h;
    for (int line = 1;; ++line) {
        const bool moreWant = static_cast<bool>(std::getline(want, w));
        const bool moreHave = static_cast<bool>(std::getline(have, h));
        if (!moreWant && !moreHave) break;
        if (w != h || moreWant != moreHave) {
            ADD_FAILURE() << where << " differs from " << source << " at line " << line
                          << ":\n  checked in: " << (moreHave ? h : "(end)") << "\n  " << source << ": "
                          << (moreWant ? w : "(end)") << "\nrefresh it: " << refresh;
            return;
        }
    }
    // Same lines, different bytes (a missing last newline, carriage returns).
    ADD_FAILURE() << where << " differs from " << source << " in its line ends\nrefresh it: " << refresh;
}

} // namespace zembra::testing
