#include "zembra/report/data.hpp"

#include <QAbstractItemModel>

namespace zembra::report {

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
        QString(shown.toString()).remove(u',').toDouble(&ok);
        if (ok || shown.isNull()) return edit;
    }
    return shown.isValid() ? shown : edit;
}

const ReportData* ReportSources::dataset(const QString& name) const {
    if (auto it = datasets.constFind(name); it != datasets.constEnd()) return it->get();
    for (auto it = datasets.constBegin(); it != datasets.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it->get();
    return nullptr;
}

} // namespace zembra::report
