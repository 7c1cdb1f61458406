/*
 * Turns the script tables compiled into the program into sorted Step lists, each built once on
 * first use and shared by reference afterwards.
 */
#include "zembra/db/steps.hpp"

#include "embedded_scripts.hpp"

#include <algorithm>

namespace zembra::db {

namespace {

std::vector<Step> fromTable(const EmbeddedScript* table, std::size_t count) {
    std::vector<Step> steps;
    // The stored size sets the text's length; a file name of the wrong form throws out of the
    // first call.
    for (std::size_t i = 0; i < count; ++i)
        steps.push_back(stepFromFileName(table[i].fileName, std::string(table[i].text, table[i].size)));
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.number < b.number; });
    return steps;
}

} // namespace

const std::vector<Step>& builtInSteps() {
    static const std::vector<Step> steps = fromTable(kEmbeddedSteps, kEmbeddedStepCount);
    return steps;
}

const std::vector<Step>& demoScripts() {
    static const std::vector<Step> scripts = fromTable(kEmbeddedDemo, kEmbeddedDemoCount);
    return scripts;
}

} // namespace zembra::db
