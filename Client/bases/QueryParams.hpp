// The parameter list of a report query and the date ranges of the fast-date list.
#pragma once

#include "QueryScreen.hpp"

#include "kvLibrary.hpp"

#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace kv::queries {

// One condition of a query: a procedure input (or a dataset field expression), its comparison and
// value. An end-date bound counts its whole day on the server.
struct TkvQueryEntry {
    QString name;
    TkvCondition condition = TkvCondition::Equal;
    QVariant value{};      // invalid: empty (null); a range's lower bound
    bool endDate = false;
    bool between = false;  // a range on a dataset field, up to `value2` (its whole day)
    QVariant value2{};
    bool text = false;     // a condition written out ("and exists (...)"), its text in `name`
};

// The entries one query run sends, in the order the screen added them.
class TkvQueryParamObject {
public:
    void Clear() { entries_.clear(); }
    void AddParamMap(const QString& name, TkvCondition condition, const QVariant& value, bool endDate = false);
    // A date range on a dataset field ("A.BILLDATE"), the end date counting its whole day.
    void AddBetweenMap(const QString& name, const QVariant& from, const QVariant& to);
    // A condition written out, which the server reads as comparisons of the dataset's columns.
    void AddTextCondition(const QString& text);
    const std::vector<TkvQueryEntry>& Entries() const { return entries_; }
    const TkvQueryEntry* Find(const QString& name) const;
    // The list the query service takes.
    ::kvLibrary::kvQueryParamList BuildParamList() const;

private:
    std::vector<TkvQueryEntry> entries_;
};

// A value of a parameter or a drill-down as the remote call carries it.
zembra::remoting::Variant ToRemote(const QVariant& value, bool endDate = false);

// The fast-date list: "今天", "昨天", "本周", "上一周", "本月", "上一月", "本年", "所有" (0 to 7), then
// "---会计期---" and the accounting periods.
inline constexpr const char* kFastDates[] = {"今天", "昨天", "本周", "上一周", "本月", "上一月", "本年", "所有"};
inline constexpr int kFastDateThisMonth = 4;

struct TkvDateRange {
    QDate begin, end;
};

// The range of entry `index` (0 to 7) on `today`; `booksOpen` is the opening date of the books
// ("所有"). Weeks begin on Monday.
TkvDateRange FastDateRange(int index, const QDate& today, const QDate& booksOpen);

} // namespace kv::queries
