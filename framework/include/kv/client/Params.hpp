// The parameter list that one screen hands another when it opens it by caption (drill-downs,
// alarms): names compare without regard to case.
#pragma once

#include <QString>
#include <QVariant>

#include <vector>

namespace kv::client {

enum class TkvParamType { ptInput, ptOutput, ptInputOutput };

struct TkvParam {
    QString name;
    QVariant value;
    TkvParamType type = TkvParamType::ptInput;
};

class TkvParams {
public:
    // Adds a parameter, or replaces the value of the one of that name.
    TkvParam& AddParam(const QString& name, const QVariant& value, TkvParamType type = TkvParamType::ptInput);
    const TkvParam* FindParam(const QString& name) const;
    bool HasParam(const QString& name) const { return FindParam(name) != nullptr; }
    // The value of the named parameter; an invalid QVariant when there is none.
    QVariant Value(const QString& name) const;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::vector<TkvParam>& Items() const { return items_; }

private:
    std::vector<TkvParam> items_;
};

} // namespace kv::client
