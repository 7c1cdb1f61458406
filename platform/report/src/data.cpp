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
    const QModelIndex index = model_.index(row, field);
    const QVariant edit = model_.data(index, Qt::EditRole);
    return edit.isValid() ? edit : model_.data(index, Qt::DisplayRole);
}

const ReportData* ReportSources::dataset(const QString& name) const {
    if (auto it = datasets.constFind(name); it != datasets.constEnd()) return it->get();
    for (auto it = datasets.constBegin(); it != datasets.constEnd(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it->get();
    return nullptr;
}

} // namespace zembra::report
