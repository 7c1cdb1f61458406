// The base of kvSystem's data modules: a named holder of components (remote services, adapters,
// data tables, data sources, reports), each a child object found by its component name in any case.
#pragma once

#include <QObject>
#include <QString>

namespace kv::sysmodule {

class TkvDataModule : public QObject {
    Q_OBJECT
public:
    explicit TkvDataModule(const QString& name, QObject* parent = nullptr) : QObject(parent) { setObjectName(name); }

    // The component of that name and class (any case), or nullptr.
    template <class T>
    T* Component(const QString& name) const {
        for (QObject* child : children())
            if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
                if (auto* typed = qobject_cast<T*>(child)) return typed;
        return nullptr;
    }
    QObject* AnyComponent(const QString& name) const;
};

} // namespace kv::sysmodule
