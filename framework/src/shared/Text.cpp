/*
 * Text helpers for lists, pinyin initials, ASCII case, trimming, time stamps, version comparison
 * and id lists. They keep no state between calls. Text is handled as UTF-8 bytes, and case
 * conversion touches only ASCII letters, so multi-byte characters pass through unharmed. GetPYCode
 * is the most layered: it decodes a character, tries the word table, then falls back to the
 * reading of the single character.
 */
#include "kv/shared/Text.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <cstdint>
#include <ctime>

namespace kv {

namespace {

struct PinyinSegment {
    char32_t first;
    const char* letters;
};

// One letter per code point from `first` on, "." where the code point has no reading.
constexpr PinyinSegment kPinyinSegments[] = {
#include "pinyin_initials.inc"
};

// Words whose polyphonic character reads otherwise than alone: 调 is "diao" alone (调拨) but
// "tiao" in 调整; 行 is "xing" alone but "hang" in 银行. The initials of the whole word.
struct WordReading {
    std::string_view word;
    std::string_view initials;
};
// The first match wins, so a word that begins with another listed word would have to stand before
// it.
constexpr WordReading kWordReadings[] = {
    {"调整", "TZ"}, {"调价", "TJ"}, {"调账", "TZ"}, {"调节", "TJ"}, {"调和", "TH"}, {"调配", "TP"},
    {"银行", "YH"}, {"行业", "HY"}, {"行情", "HQ"}, {"商行", "SH"}, {"车行", "CH"}, {"分行", "FH"},
    {"支行", "ZH"}, {"总行", "ZH"}, {"同行", "TH"}, {"会计", "KJ"}, {"财会", "CK"}, {"重建", "CJ"},
    {"重新", "CX"}, {"重复", "CF"}, {"重做", "CZ"}, {"重置", "CZ"}, {"重算", "CS"}, {"重打", "CD"},
    {"长度", "CD"}, {"长期", "CQ"}, {"长沙", "CS"}, {"长春", "CC"}, {"厦门", "XM"}, {"便宜", "PY"},
};

// Returns 0 when the code point has no reading, which GetPYCode takes as a sign to copy the
// character.
char PinyinInitial(char32_t cp) {
    // Segments are sorted by their first code point; find the last one starting at or before cp.
    auto it = std::upper_bound(std::begin(kPinyinSegments), std::end(kPinyinSegments), cp,
                               [](char32_t value, const PinyinSegment& s) { return value < s.first; });
    // The code point lies before the first segment, so there is no element to step back to.
    if (it == std::begin(kPinyinSegments)) return 0;
    --it;
    const std::string_view letters(it->letters);
    const std::size_t offset = cp - it->first;
    // The offset can run past the letters when the code point falls into the gap before the next
    // segment.
    if (offset >= letters.size() || letters[offset] == '.') return 0;
    return letters[offset];
}

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when it is not valid UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t len;
    if (b0 < 0x80) { cp = b0; return 1; }
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else return 0;
    // The text ends in the middle of a sequence.
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: 行 is E8 A1 8C, giving 0x8, then 0x221, then
        // 0x884C.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

// Empty items between separators are kept, so "a;;b;" gives "a", "", "b", "". Only an empty text
// gives an empty list.
std::vector<std::string> CreateStringListFromString(std::string_view text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(';', start);
        items.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

// For example, "abc调整" becomes "ABCTZ". The code never outgrows the text, since each replacement
// is shorter than the characters it stands for.
std::string GetPYCode(std::string_view text) {
    std::string code;
    code.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            // An undecodable byte is copied as it is, and decoding resumes at the next byte.
            code.push_back(text[pos++]);
            continue;
        }
        // Words go before single characters, or 银行 would get the initial that 行 has when alone. A
        // match consumes the whole word, here six bytes.
        const auto word = std::find_if(std::begin(kWordReadings), std::end(kWordReadings),
                                       [&](const WordReading& w) { return text.substr(pos).starts_with(w.word); });
        if (word != std::end(kWordReadings)) {
            code.append(word->initials);
            pos += word->word.size();
            continue;
        }
        if (len == 1) {
            code.push_back(UpperAscii(text[pos]));
        } else if (const char initial = PinyinInitial(cp)) {
            code.push_back(initial);
        } else {
            // Characters without a reading are kept whole, with all their bytes.
            code.append(text.substr(pos, len));
        }
        pos += len;
    }
    return code;
}

bool SameText(std::string_view a, std::string_view b) {
    // The size check must come first, because std::equal reads as many bytes from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

std::string UpperCaseAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = UpperAscii(c);
    return out;
}

std::string Trim(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string FormatNow(const char* format) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[64];
    // strftime returns 0 when the result does not fit into the 64 bytes with its terminator, and
    // the function then returns an empty string.
    const auto n = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, n);
}

namespace {

// Cuts the part before the first dot off rest: "1.20.3" returns "1" and leaves "20.3". Without a
// dot, rest becomes empty, which ends the loop in CompareVersions.
std::string_view NextVersionPart(std::string_view& rest) {
    const auto dot = rest.find('.');
    const auto part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    return part;
}

bool IsNumber(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares digit strings without converting them, so no length can overflow. With leading zeros
// gone, the longer number is the larger: "007" against "12" is one digit against two, hence -1.
int CompareNumberTexts(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

// Returns -1, 0 or 1 from the first part that differs. "1.10" is above "1.9" because parts compare
// as numbers, and a numeric part ranks below a textual one.
int CompareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        std::string_view pa = NextVersionPart(a), pb = NextVersionPart(b);
        // A missing or empty part counts as 0, so "1.2" equals "1.2.0".
        if (pa.empty()) pa = "0";
        if (pb.empty()) pb = "0";
        int c;
        if (IsNumber(pa) && IsNumber(pb)) c = CompareNumberTexts(pa, pb);
        else if (IsNumber(pa) != IsNumber(pb)) c = IsNumber(pa) ? -1 : 1;
        else {
            const auto ua = UpperCaseAscii(pa), ub = UpperCaseAscii(pb);
            c = ua < ub ? -1 : (ua == ub ? 0 : 1);
        }
        if (c != 0) return c;
    }
    return 0;
}

} // namespace kv

namespace kv {

// Blank items are skipped, so "5, ,7" gives 5 and 7. An item that is not purely digits, or exceeds
// 64 bits signed, throws and no list is returned.
std::vector<std::int64_t> ParseIdList(std::string_view text) {
    std::vector<std::int64_t> ids;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without another comma, find returns npos; the minimum makes the item end with the text,
        // and start then passes the end and stops the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        std::int64_t id = 0;
        // from_chars alone would accept a leading minus sign.
        const bool digits = std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto r = std::from_chars(item.data(), item.data() + item.size(), id);
        if (!digits || r.ec != std::errc{} || r.ptr != item.data() + item.size())
            throw std::invalid_argument("编号列表中的“" + item + "”不是有效的编号！");
        ids.push_back(id);
    }
    return ids;
}

// The inverse of ParseIdList for ids that are not negative; an empty list gives an empty text,
// which parses back to an empty list.
std::string FormatIdList(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (const auto id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

} // namespace kv
