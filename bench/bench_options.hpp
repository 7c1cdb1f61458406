// The command line of a benchmark: its options declared as a table (the option, its value's name,
// what it means, what it sets), "--help" printing them with their defaults. An unknown option, a
// missing or unreadable value ends the program with the reason and the usage (exit status 2).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembra::bench {

struct Option {
    std::string name;                               // "--sales"
    std::string value;                              // "N", "FILE"; empty for a switch
    std::string help;                               // what it means, with its default
    std::function<void(const std::string&)> set;    // takes the value (a switch: "")
};

inline Option IntOption(const char* name, int& target, const char* help) {
    return {name, "N", std::string(help) + " (default " + std::to_string(target) + ")",
            [&target](const std::string& v) {
                std::size_t used = 0;
                try {
                    target = std::stoi(v, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used == 0 || used != v.size()) throw std::runtime_error("not a whole number");
            }};
}

inline Option TextOption(const char* name, const char* value, std::string& target, const char* help) {
    return {name, value, help, [&target](const std::string& v) { target = v; }};
}

inline Option Switch(const char* name, bool& target, const char* help) {
    return {name, "", help, [&target](const std::string&) { target = true; }};
}

inline void PrintUsage(std::FILE* to, const char* program, const char* what, const std::vector<Option>& options) {
    std::fprintf(to, "usage: %s [options]\n%s\n\n", program, what);
    for (const auto& o : options) {
        const std::string head = o.name + (o.value.empty() ? "" : " " + o.value);
        std::fprintf(to, "  %-22s %s\n", head.c_str(), o.help.c_str());
    }
    std::fprintf(to, "  %-22s %s\n", "--help", "this text");
}

inline void ParseOptions(int argc, char** argv, const char* what, const std::vector<Option>& options) {
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        PrintUsage(stderr, argv[0], what, options);
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout, argv[0], what, options);
            std::exit(0);
        }
        const Option* option = nullptr;
        for (const auto& o : options)
            if (o.name == a) option = &o;
        if (!option) fail("unknown option " + a);
        std::string value;
        if (!option->value.empty()) {
            if (i + 1 >= argc) fail("missing " + option->value + " after " + a);
            value = argv[++i];
        }
        try {
            option->set(value);
        } catch (const std::exception& e) {
            fail(a + (value.empty() ? "" : " " + value) + ": " + e.what());
        }
    }
}

} // namespace zembra::bench
