/*
 * Turns the text of the procedure list into entries and looks them up by name. QueryProcedures
 * joins the compiled-in files and has them parsed once; Parse cuts each line into words, takes the
 * first as the procedure and sorts the rest into the entry's fields, throwing at the first bad
 * line. Names are upper-cased on the way in, and Find and ScopeOf upper-case what they are asked,
 * so letter case does not matter. Scopes are the exception: they are stored in lower case.
 */
#include "kv/query/ProcedureList.hpp"

#include "zembra/data/schema.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

ZEMBRA_DECLARE_SCHEMAS(kvQueryProcedureFiles);

namespace kv::query {

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for the negative values a
// plain char can have, as in UTF-8 text.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The words of a line: blank-separated, where a value in double quotes (KEY="a b; c") is one word
// without its quotes. An unclosed quote throws.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // `any` records that a word has begun, even an empty one: "" yields an empty word, while a run
    // of blanks yields none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (quoted) throw std::invalid_argument("引号没有结束");
    if (any) words.push_back(word);
    return words;
}

} // namespace

std::string AllowedProcedure::ScopeOf(std::string_view input) const {
    // Unlike Find, this does not trim trailing blanks, so the input must match apart from its
    // case.
    const std::string wanted = Upper(std::string(input));
    for (const auto& [name, scope] : scopedParameters)
        if (name == wanted) return scope;
    return {};
}

ProcedureList ProcedureList::Parse(std::string_view text, std::string_view origin) {
    ProcedureList list;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string comment;
        // The comment is cut before quotes are read, so a quoted value cannot hold "#": the cut
        // would leave its quote open and the line would be refused.
        if (auto hash = line.find('#'); hash != std::string::npos) {
            comment = line.substr(hash + 1);
            line.erase(hash);
        }
        auto bad = [&](const std::string& why) {
            return std::runtime_error(std::string(origin) + " 第 " + std::to_string(number) + " 行：" + why);
        };
        std::vector<std::string> words;
        try {
            words = Words(line);
        } catch (const std::invalid_argument& e) {
            throw bad(e.what());
        }
        if (words.empty()) continue;
        std::string word = words.front();
        // The name is later pasted into the text of a SELECT, where it cannot be a bound
        // parameter, so nothing but a plain identifier may pass.
        if (!zembra::data::isPlainIdentifier(word)) throw bad("不是存储过程名：" + word);
        AllowedProcedure entry;
        entry.name = Upper(word);
        // Find returns the first match, so a second line for the same procedure would be silently
        // ignored if it were let in.
        if (list.Find(entry.name)) throw bad("重复的存储过程：" + word);
        for (std::size_t w = 1; w < words.size(); ++w) {
            word = words[w];
            const auto eq = word.find('=');
            // A word without "=" gets an empty key, matches none of the keys below and ends up
            // refused as no PARAMETER=kind.
            const std::string key = eq == std::string::npos ? std::string() : Upper(word.substr(0, eq));
            if (key == "READ") {
                // read="anyone: reason" or read="right: <screen> 0x<action id>/<permit>; ..."
                try {
                    entry.read = zembra::data::ReadDeclaration::parse(word.substr(eq + 1));
                } catch (const std::exception& e) {
                    throw bad(e.what());
                }
                if (!entry.read.declared()) throw bad("read= 不能为空");
                continue;
            }
            // The side of the "=" decides the meaning: partner=COL names an output, while
            // COL=partner names an input and is handled further down.
            if (key == "PARTNER" || key == "STOREHOUSE") {
                // outputs whose rows bind to the reader
                auto& columns = key == "PARTNER" ? entry.partnerColumns : entry.storehouseColumns;
                // This stream hides the outer `list` within the block.
                std::istringstream list(word.substr(eq + 1));
                for (std::string column; std::getline(list, column, ',');) {
                    if (!zembra::data::isPlainIdentifier(column)) throw bad("不是输出列名：" + column);
                    columns.push_back(Upper(column));
                }
                continue;
            }
            if (key == "HARMLESS") {
                // outputs whose value is nobody's secret, the line's comment saying why
                if (comment.find_first_not_of(' ') == std::string::npos) throw bad("harmless= 需要在行尾的注释中说明理由");
                std::istringstream columns(word.substr(eq + 1));
                for (std::string column; std::getline(columns, column, ',');) {
                    if (!zembra::data::isPlainIdentifier(column)) throw bad("不是输出列名：" + column);
                    entry.numbers.harmless.push_back(Upper(column));
                }
                continue;
            }
            if (eq != std::string::npos) {
                // the kind of the outputs' numbers: quantity=QTY,HELPQTY, cost=COSTPRICE, ...
                std::string lower = key;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                try {
                    // True means the word was taken as a number kind; false lets it go on to be
                    // read as PARAMETER=kind.
                    if (zembra::data::setNumberKind(entry.numbers, lower, Upper(word.substr(eq + 1)))) continue;
                } catch (const std::exception& e) {
                    throw bad(e.what());
                }
            }
            // Here the roles turn round: ashopid=shop gives the input ASHOPID and the kind SHOP,
            // stored as the pair ASHOPID, shop.
            const std::string kind = eq == std::string::npos ? std::string() : Upper(word.substr(eq + 1));
            const std::string input = eq == std::string::npos ? std::string() : Upper(word.substr(0, eq));
            if (!zembra::data::isPlainIdentifier(input)) throw bad("应为 参数=种类：" + word);
            if (kind == "USER" || kind == "OWNUSER" || kind == "ACCOUNT") {
                (kind == "USER" ? entry.userParameters : kind == "OWNUSER" ? entry.ownUserParameters : entry.accountParameters).push_back(input);
            } else if (kind == "STOREHOUSE" || kind == "SHOP" || kind == "PARTNER" || kind == "BILL" || kind == "HARMLESS") {
                // an input naming what the caller must be allowed to read; harmless: the comment says why
                if (kind == "HARMLESS" && comment.find_first_not_of(' ') == std::string::npos)
                    throw bad("参数=harmless 需要在行尾的注释中说明理由");
                if (!entry.ScopeOf(input).empty()) throw bad("参数重复：" + input);
                std::string scope = kind;
                // Lower case is what callers compare with: the query service looks for
                // "storehouse".
                for (char& c : scope) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                entry.scopedParameters.emplace_back(input, scope);
            } else {
                throw bad("应为 参数=user、ownuser、account、storehouse、shop、partner、bill 或 harmless：" + word);
            }
        }
        try {
            // Checked only once the whole line is read, so that words depending on one another may
            // stand in any order.
            zembra::data::checkNumberKinds(entry.numbers);
        } catch (const std::exception& e) {
            throw bad(e.what());
        }
        list.entries_.push_back(std::move(entry));
    }
    return list;
}

const AllowedProcedure* ProcedureList::Find(std::string_view name) const noexcept {
    // The database ignores trailing blanks in a name, and one screen sends its procedure with one.
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const std::string wanted = Upper(std::string(name));
    // The pointer returned points into entries_, so it holds only as long as the list lives
    // unchanged.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const AllowedProcedure& e) { return e.name == wanted; });
    return it == entries_.end() ? nullptr : &*it;
}

const ProcedureList& QueryProcedures() {
    // Built on the first call, which C++ guarantees happens once even with several threads; if
    // Parse throws, the next call tries again.
    static const ProcedureList list = [] {
        std::string text;
        // The added line break keeps a file's last line from running into the next file's first.
        // Line numbers in errors therefore count through the joined text, not within one file.
        for (const auto& file : kvQueryProcedureFiles())
            text.append(reinterpret_cast<const char*>(file.data), file.size).append("\n");
        return ProcedureList::Parse(text, "kvQueryService.procedures");
    }();
    return list;
}

} // namespace kv::query
