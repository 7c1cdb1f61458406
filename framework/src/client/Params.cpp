/*
 * Keeps named parameters whose names match in any letter case; adding an existing name overwrites
 * its value and type in place.
 */
#include "kv/client/Params.hpp"

namespace kv::client {

TkvParam& TkvParams::AddParam(const QString& name, const QVariant& value, TkvParamType type) {
    for (auto& p : items_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.value = value;
            p.type = type;
            return p;
        }
    items_.push_back({name, value, type});
    return items_.back();
}

const TkvParam* TkvParams::FindParam(const QString& name) const {
    for (const auto& p : items_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// An unknown name yields an invalid QVariant; FindParam tells it from a stored invalid value.
QVariant TkvParams::Value(const QString& name) const {
    const TkvParam* p = FindParam(name);
    return p ? p->value : QVariant();
}

} // namespace kv::client
