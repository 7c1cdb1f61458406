#include <zembra/data/business_processor.hpp>

#include <zembra/fb/error.hpp>
#include <zembra/fb/statement.hpp>

#include <map>
#include <optional>
#include <regex>

namespace zembra::data {

namespace {

struct Column {
    std::size_t deltaIndex;  // position in the delta's fields and values
    const Field* field;      // the schema's field
};

bool isBlob(const Field& f) { return f.type == FieldType::Blob || f.type == FieldType::TextBlob; }

// A column name as the statement writes it: an upper-case name in quotes, so that columns named
// like reserved words ("VALUE", "TYPE") can be written; other names as the schema spells them.
std::string columnName(const Field& f) {
    for (char c : f.name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return f.name;
    return '"' + f.name + '"';
}

std::string requiredMessage(const std::string& field) { return "字段" + field + "不能为空！"; }
std::string keyChangedMessage(const std::string& field) { return "字段" + field + "是关键字段，不能修改！"; }

// The engine's refusal of a NULL in a NOT NULL column, told as the field the client left empty:
// "validation error for column "BILLDETAIL"."ID_", value "*** null ***"" becomes "字段ID_不能为空！".
std::optional<std::string> nullColumnMessage(const std::string& engineText) {
    static const std::regex pattern(R"re(validation error for column "[^"]*"\."([^"]+)", value "\*\*\* null \*\*\*")re");
    std::smatch m;
    if (!std::regex_search(engineText, m, pattern)) return std::nullopt;
    return requiredMessage(m[1].str());
}

class Writer {
public:
    Writer(fb::Attachment& att, fb::Transaction& tr) : att_(att), tr_(tr) {}

    // Runs `sql` with the values bound by position; returns the rows it touched.
    std::uint64_t run(const std::string& sql, const std::vector<Value>& values) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) it = statements_.emplace(sql, fb::Statement(att_, tr_, sql)).first;
        fb::Statement& st = it->second;
        for (std::size_t i = 0; i < values.size(); ++i) st.set(static_cast<int>(i), values[i]);
        st.execute(tr_);
        return st.affectedRows();
    }

private:
    fb::Attachment& att_;
    fb::Transaction& tr_;
    std::map<std::string, fb::Statement> statements_;
};

} // namespace

BusinessProcessor::BusinessProcessor(const SchemaDataset& dataset, ProcessorOptions options)
    : dataset_(dataset), options_(options) {
    if (dataset_.table.empty()) throw DataError("数据集 " + dataset_.name + " 只能读取，不能保存");
}

void BusinessProcessor::apply(fb::Attachment& attachment, fb::Transaction& tr, Delta& delta) const {
    if (!equalsNoCase(delta.name, dataset_.name))
        throw DataError("修改数据“" + delta.name + "”不属于数据集 " + dataset_.name);

    // Map the delta's fields to the schema's; refuse what the schema does not know.
    std::vector<Column> writable, keys;
    for (std::size_t i = 0; i < delta.fields.size(); ++i) {
        const SchemaField* f = dataset_.findField(delta.fields[i].name);
        if (!f) throw DataError("找不到字段：" + delta.fields[i].name);
        if (f->field.key) keys.push_back({i, &f->field});
        if (f->field.inDelta && !f->field.readOnly) writable.push_back({i, &f->field});
    }
    for (const auto& sf : dataset_.fields)
        if (sf.field.key && delta.fieldIndex(sf.field.name) < 0)
            throw DataError("修改数据“" + delta.name + "”缺少关键字段 " + sf.field.name);
    // Fields the schema requires (and keys) that a new row must carry and no change may empty.
    std::vector<const Field*> required;
    for (const auto& sf : dataset_.fields)
        if ((sf.field.required || sf.field.key) && sf.field.inDelta && !sf.field.readOnly) required.push_back(&sf.field);

    // Columns whose values the schema set closes, and those rules are keyed on.
    std::vector<std::pair<Column, const FieldDomain*>> closed;
    std::vector<Column> ruleKeyed;
    for (const auto& c : writable) {
        if (const FieldDomain* d = dataset_.findDomain(c.field->name)) closed.emplace_back(c, d);
        if (dataset_.findRuleKey(c.field->name)) ruleKeyed.push_back(c);
    }

    Writer writer(attachment, tr);
    for (DeltaChange& change : delta.changes) {
        if (change.status != ChangeStatus::Pending) continue;
        const std::size_t n = delta.fields.size();
        if ((change.kind != ChangeKind::Insert && change.oldValues.size() != n) ||
            (change.kind != ChangeKind::Delete && change.newValues.size() != n))
            throw DataError("修改数据“" + delta.name + "”的记录值个数与字段个数不符");
        try {
            // A row is found by its key as read and keeps it: a changed key would check one row
            // and write another. Values are compared, not flags: a key sent again as it was passes.
            if (change.kind == ChangeKind::Update) {
                for (const auto& k : keys)
                    if (change.changed(k.deltaIndex)) throw DataError(keyChangedMessage(k.field->name));
                // a column rules are keyed on stays as a key does, the rule with its row
                for (const auto& c : ruleKeyed)
                    if (change.changed(c.deltaIndex)) throw DataError(keyChangedMessage(c.field->name));
            }
            if (before_) before_(delta, change);
            if (change.kind != ChangeKind::Delete)
                for (const auto& [c, domain] : closed)
                    if (change.changed(c.deltaIndex)) {
                        const Value& v = change.newValues[c.deltaIndex];
                        if (!domain->admits(coerce(*c.field, v))) throw DataError(domain->refusal(v));
                    }
            if (change.kind != ChangeKind::Delete)
                for (const Field* f : required) {
                    const int i = delta.fieldIndex(f->name);
                    const bool missing = i < 0 ? change.kind == ChangeKind::Insert
                                               : change.newValues[static_cast<std::size_t>(i)].isNull() &&
                                                     (change.kind == ChangeKind::Insert || change.changed(static_cast<std::size_t>(i)));
                    if (missing) throw DataError(requiredMessage(f->name));
                }
            std::string sql;
            std::vector<Value> values;
            auto where = [&](const std::vector<Value>& old, const std::vector<Column>& checked) {
                // Without a key an update or delete would reach every row of the table.
                if (keys.empty())
                    throw DataError("数据集 " + dataset_.name + " 没有关键字段，不能修改或删除记录");
                std::string w;
                for (const auto& k : keys) {
                    const Value& v = old[k.deltaIndex];
                    if (v.isNull()) throw DataError("记录的关键字段 " + k.field->name + " 为空");
                    w += (w.empty() ? " WHERE " : " AND ") + columnName(*k.field) + " = ?";
                    values.push_back(coerce(*k.field, v));
                }
                for (const auto& c : checked) {
                    if (c.field->key || isBlob(*c.field)) continue;
                    w += " AND " + columnName(*c.field) + " IS NOT DISTINCT FROM ?";
                    values.push_back(coerce(*c.field, old[c.deltaIndex]));
                }
                return w;
            };
            switch (change.kind) {
            case ChangeKind::Insert: {
                std::string cols, marks;
                for (const auto& c : writable) {
                    const Value& v = change.newValues[c.deltaIndex];
                    if (v.isNull()) continue;
                    cols += (cols.empty() ? "" : ", ") + columnName(*c.field);
                    marks += marks.empty() ? "?" : ", ?";
                    values.push_back(coerce(*c.field, v));
                }
                if (cols.empty()) throw DataError("新增的记录没有任何值");
                sql = "INSERT INTO " + dataset_.table + " (" + cols + ") VALUES (" + marks + ")";
                break;
            }
            case ChangeKind::Update: {
                std::vector<Column> changed;
                for (const auto& c : writable)
                    if (change.changed(c.deltaIndex)) changed.push_back(c);
                if (changed.empty()) break;  // nothing to write
                sql = "UPDATE " + dataset_.table + " SET ";
                for (std::size_t i = 0; i < changed.size(); ++i) {
                    sql += (i ? ", " : "") + columnName(*changed[i].field) + " = ?";
                    values.push_back(coerce(*changed[i].field, change.newValues[changed[i].deltaIndex]));
                }
                sql += where(change.oldValues, options_.optimisticCheck ? changed : std::vector<Column>{});
                break;
            }
            case ChangeKind::Delete:
                sql = "DELETE FROM " + dataset_.table +
                      where(change.oldValues, options_.optimisticCheck ? writable : std::vector<Column>{});
                break;
            }
            if (!sql.empty() && writer.run(sql, values) == 0 && change.kind != ChangeKind::Insert)
                throw DataError("记录已被其他用户修改或删除，请刷新后再试");
            change.status = ChangeStatus::Applied;
        } catch (const fb::Error& e) {
            change.status = ChangeStatus::Failed;
            change.message = e.isUserException() ? e.userMessage() : nullColumnMessage(e.what()).value_or(e.what());
            throw DataError(change.message);
        } catch (const DataError& e) {
            change.status = ChangeStatus::Failed;
            change.message = e.what();
            throw;
        }
    }
}

} // namespace zembra::data
