/*
 * Collects the conditions of a query and turns them into the list the query service takes, and
 * works out the dates behind a fast-date entry. The adding methods append to one vector, and
 * BuildParamList converts it entry by entry in the same order through ToRemote. Entries pile up
 * until Clear, so an object used for another run has to be cleared first.
 */
#include "QueryParams.hpp"

namespace kv::queries {

namespace rm = zembra::remoting;

// A name added twice gives two entries; nothing is replaced.
void TkvQueryParamObject::AddParamMap(const QString& name, TkvCondition condition, const QVariant& value, bool endDate) {
    entries_.push_back({.name = name, .condition = condition, .value = value, .endDate = endDate});
}

void TkvQueryParamObject::AddBetweenMap(const QString& name, const QVariant& from, const QVariant& to) {
    // The condition keeps its default of Equal; the between flag is what marks the entry as a
    // range.
    TkvQueryEntry e{.name = name, .value = from, .endDate = true};
    e.between = true;
    e.value2 = to;
    entries_.push_back(std::move(e));
}

void TkvQueryParamObject::AddTextCondition(const QString& text) {
    TkvQueryEntry e{text};
    e.text = true;
    entries_.push_back(std::move(e));
}

// Returns the first match, ignoring case. The pointer goes into the vector, so adding or clearing
// entries can leave it dangling.
const TkvQueryEntry* TkvQueryParamObject::Find(const QString& name) const {
    for (const auto& e : entries_)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

rm::Variant ToRemote(const QVariant& value, bool) {
    if (!value.isValid() || value.isNull()) return rm::Variant(rm::Null{});
    switch (value.typeId()) {
    case QMetaType::Bool: return rm::Variant(static_cast<std::int32_t>(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt: return rm::Variant(static_cast<std::int32_t>(value.toInt()));
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: return rm::Variant(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::Double: return rm::Variant(value.toDouble());
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return rm::Variant(rm::DateTime::fromCivil(d.year(), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day())));
    }
    case QMetaType::QDateTime: {
        // The clock fields are taken as they stand, with no time zone conversion, and milliseconds
        // are dropped.
        const QDateTime t = value.toDateTime();
        return rm::Variant(rm::DateTime::fromCivil(t.date().year(), static_cast<unsigned>(t.date().month()),
                                                   static_cast<unsigned>(t.date().day()), static_cast<unsigned>(t.time().hour()),
                                                   static_cast<unsigned>(t.time().minute()), static_cast<unsigned>(t.time().second())));
    }
    default: return rm::Variant(value.toString().toStdString());
    }
}

::kvLibrary::kvQueryParamList TkvQueryParamObject::BuildParamList() const {
    ::kvLibrary::kvQueryParamList list;
    for (const auto& e : entries_) {
        ::kvLibrary::kvQueryParam p;
        p.ParamName = e.name.toStdString();
        p.Condition = static_cast<std::int32_t>(e.condition);
        p.IsBetween = e.between;
        p.IsTextCondition = e.text;
        // A written-out condition travels as both the name and the value.
        p.ParamValue = e.text ? rm::Variant(e.name.toStdString()) : ToRemote(e.value, e.endDate);
        p.ParamValue_2 = e.between ? ToRemote(e.value2, true) : rm::Variant(rm::Null{});
        // the end-date flag: a dataset query counts that date's whole day
        p.IsDateField = e.endDate;
        list.push_back(std::move(p));
    }
    return list;
}

TkvDateRange FastDateRange(int index, const QDate& today, const QDate& booksOpen) {
    // Qt counts Monday as 1 and Sunday as 7: on Wednesday the 15th this adds 1 - 3 = -2 days and
    // gives the 13th, and a Sunday goes back six days.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    switch (index) {
    case 0: return {.begin = today, .end = today};
    case 1: return {.begin = today.addDays(-1), .end = today.addDays(-1)};
    case 2: return {.begin = monday, .end = today};
    // For Wednesday the 15th this is the 6th to the 12th, a full week from Monday to Sunday.
    case 3: return {.begin = monday.addDays(-7), .end = monday.addDays(-1)};
    case 4: return {.begin = firstOfMonth, .end = today};
    // The day before the first of this month ends the previous one whatever its length, and in
    // January both dates fall in December of the year before.
    case 5: return {.begin = firstOfMonth.addMonths(-1), .end = firstOfMonth.addDays(-1)};
    case 6: return {.begin = QDate(today.year(), 1, 1), .end = today};
    case 7: return {.begin = booksOpen.isValid() ? booksOpen : today, .end = today};
    // Another index gives two invalid dates, which the caller has to test for.
    default: return {};
    }
}

} // namespace kv::queries
