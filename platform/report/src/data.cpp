/*
 * Looks up what a report reads: fields and datasets by name, cell values from an item model, and
 * the aliases under which fields are shown. Lookups ignore case, so a template's spelling need not
 * match the data's.
 */
#include "zembra/report/data.hpp"

#include <QAbstractItemModel>

namespace zembra::report {

// The first match wins; -1 means there is no such field.
int ReportData::fieldIndex(const QString& name) const {
    const QStringList names = fields();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int ModelData::rowCount() const { return model_.rowCount(); }

QVariant ModelData::value(int row, int field) const {
    // a number stays a number (sums, formats); a column that shows a name for an id shows the name
    const QModelIndex index = model_.index(row, field);
    const QVariant shown = model_.data(index, Qt::DisplayRole), edit = model_.data(index, Qt::EditRole);
    const bool number = edit.typeId() == QMetaType::Double || edit.typeId() == QMetaType::LongLong || edit.typeId() == QMetaType::Int;
    if (number) {
        bool ok = false;
        // Thousands separators would fail the conversion. A cell showing "1,234.50" passes without
        // its comma and returns the number 1234.5; an id 7 shown as a name fails, and the name is
        // returned.
        QString(shown.toString()).remove(u',').toDouble(&ok);
        if (ok || shown.isNull()) return edit;
    }
    return shown.isValid() ? shown : edit;
}

// An exact match goes first, which decides between names differing only in case.
const ReportData* ReportSources::dataset(const QString& name) const {
    if (auto it = datasets.constFind(name); it != datasets.constEnd()) return it->get();
    for (auto it = datasets.constBegin(); it != datasets.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it->get();
    return nullptr;
}

// Replaces the aliases stored under this name. A line "-price=Cost" hides price under the alias
// Cost; "qty" alone is its own alias. Only the first '=' splits, and lines without a field are
// dropped.
void ReportSources::setAliases(const QString& name, const QStringList& lines) {
    std::vector<FieldAlias> out;
    for (QString line : lines) {
        FieldAlias a;
        a.hidden = line.startsWith(u'-');
        if (a.hidden) line.remove(0, 1);
        const qsizetype eq = line.indexOf(u'=');
        a.field = (eq < 0 ? line : line.left(eq)).trimmed();
        a.alias = eq < 0 ? a.field : line.mid(eq + 1).trimmed();
        if (!a.field.isEmpty()) out.push_back(std::move(a));
    }
    aliases.insert(name, std::move(out));
}

QString ReportSources::fieldOfAlias(const ReportData* data, const QString& alias) const {
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it) {
        // Compares the datasets found, not their names, so aliases stored in another spelling
        // still count.
        if (dataset(it.key()) != data) continue;
        for (const FieldAlias& a : it.value())
            if (a.alias.compare(alias, Qt::CaseInsensitive) == 0) return a.field;
    }
    return {};
}

// Aliased fields come first in their listed order, then the dataset's remaining fields under their
// own names.
std::vector<FieldAlias> ReportSources::shownFields(const QString& name) const {
    std::vector<FieldAlias> out;
    const ReportData* data = dataset(name);
    QStringList named;
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            for (const FieldAlias& a : it.value()) {
                // Hidden fields are noted too, or the loop below would bring them back.
                named << a.field.toLower();
                if (!a.hidden) out.push_back(a);
            }
    if (data)
        for (const QString& f : data->fields())
            if (!named.contains(f.toLower())) out.push_back({f, f, false});
    return out;
}

} // namespace zembra::report
