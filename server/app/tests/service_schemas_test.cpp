// Every schema file of every service, described and prepared against a fresh account set: a
// misspelt table, column, alias, parameter or procedure fails here rather than at a client.

#include "zembra/data/business_processor.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/db/temp_database.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

ZEMBRA_DECLARE_SCHEMAS(allServiceSchemas);

namespace {

namespace data = zembra::data;
namespace fb = zembra::fb;

// A condition on every field and condition column, so that each source expression is prepared too.
std::string everySourceIsNull(const data::SchemaDataset& d) {
    std::string where;
    for (const auto* list : {&d.fields, &d.conditionColumns})
        for (const auto& f : *list) where += (where.empty() ? "" : " OR ") + f.source + " IS NULL";
    return where;
}

TEST(ServiceSchemas, EveryDatasetAndCommandOfEveryServicePreparesOnAFreshAccountSet) {
    const auto files = allServiceSchemas();
    ASSERT_FALSE(files.empty());
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    fb::Transaction tr(att, {.readOnly = true});
    int datasets = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.file);
        data::Schema declared;
        try {
            declared = data::Schema::load(std::string_view(reinterpret_cast<const char*>(file.data), file.size), file.file);
        } catch (const data::DataError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        for (const auto& d : declared.datasets()) {
            try {
                const data::SchemaDataset described = data::describeDataset(att, tr, d);
                ++datasets;
                if (described.acceptsWhere()) fb::Statement conditions(att, tr, described.selectSql(everySourceIsNull(described)));
            } catch (const std::exception& e) {
                ADD_FAILURE() << declared.service() << " 数据集 " << d.name << "：" << e.what();
            }
        }
        try {
            data::describeSchema(att, tr, declared);  // relationships against the described fields
        } catch (const data::DataError& e) {
            if (std::string(e.what()).find("关系") != std::string::npos) ADD_FAILURE() << e.what();
        }
        for (const auto& c : declared.commands()) {
            try {
                fb::Statement st(att, tr, c.sql());
                for (const auto& p : c.params)
                    if (!st.hasParameter(p.name))
                        ADD_FAILURE() << declared.service() << " 命令 " << c.name << " 的语句不用参数 " << p.name;
            } catch (const std::exception& e) {
                ADD_FAILURE() << declared.service() << " 命令 " << c.name << "：" << e.what();
            }
        }
    }
    EXPECT_GT(datasets, 0);
}

// A value of the field's kind standing for the number n.
std::optional<data::Value> sample(const data::Field& f, std::int64_t n) {
    switch (f.type) {
    case data::FieldType::String: return data::Value(std::to_string(n));
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::BigInt:
    case data::FieldType::Numeric:
    case data::FieldType::Double: return data::Value(n);
    default: return std::nullopt;
    }
}

// An update of one row of the dataset carrying its keys and `extra`: the keys' old values stand
// for a row the table does not hold.
struct RowUpdate {
    data::Delta delta;
    data::DeltaChange& change() { return delta.changes.front(); }
    std::size_t at(const std::string& field) const { return static_cast<std::size_t>(delta.fieldIndex(field)); }
};
std::optional<RowUpdate> rowUpdate(const data::SchemaDataset& d, const std::vector<std::string>& extra = {}) {
    RowUpdate u;
    u.delta.name = d.name;
    data::DeltaChange change;
    change.kind = data::ChangeKind::Update;
    std::int64_t n = 987654321;
    for (const auto& f : d.fields) {
        const bool wanted = f.field.key || std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return data::equalsNoCase(e, f.field.name); });
        if (!wanted) continue;
        const auto v = sample(f.field, n++);
        if (!v) return std::nullopt;
        u.delta.fields.push_back(f.field);
        change.oldValues.push_back(*v);
        change.newValues.push_back(*v);
    }
    u.delta.changes.push_back(std::move(change));
    return u;
}

std::string applied(fb::Attachment& att, const data::SchemaDataset& d, data::Delta& delta) {
    fb::Transaction tr(att);
    try {
        data::BusinessProcessor(d).apply(att, tr, delta);
        tr.rollback();
        return "<written>";
    } catch (const data::DataError& e) {
        tr.rollback();
        return e.what();
    }
}

// The gate of every save, walked over every dataset that any service writes: a change of a key
// is refused whatever the dataset, and every declared domain reaches each dataset that writes its
// table and holds there: a value outside it is refused, one inside passes to the write.
TEST(ServiceSchemas, EveryWrittenDatasetRefusesAMovedKeyAndAValueOutsideItsDomain) {
    const data::SchemaSet set(allServiceSchemas());
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    const std::string gone = "记录已被其他用户修改或删除，请刷新后再试";
    int keyed = 0;
    std::set<std::string> reached;
    for (const auto& schema : set.schemas())
        for (const auto& declared : schema.datasets()) {
            if (declared.table.empty()) continue;
            SCOPED_TRACE(schema.service() + " 数据集 " + declared.name);
            data::SchemaDataset d;
            {
                fb::Transaction tr(att, {.readOnly = true});
                d = data::describeDataset(att, tr, declared);
            }
            const auto keys = rowUpdate(d);
            if (!keys || keys->delta.fields.empty()) continue;
            ++keyed;
            {
                auto moved = *keys;
                const auto& key = moved.delta.fields.front();
                moved.change().newValues.front() = *sample(key, 123456789);
                EXPECT_EQ(applied(att, d, moved.delta), "字段" + key.name + "是关键字段，不能修改！");
                auto same = *keys;  // a key sent again as it was is no change
                EXPECT_EQ(applied(att, d, same.delta), "<written>");
            }
            // the dataset's table's domains, from every schema of the set
            for (const auto& other : set.schemas())
                for (const auto& domain : other.domains()) {
                    if (!data::equalsNoCase(domain.table, d.table)) continue;
                    const data::SchemaField* f = d.findField(domain.field);
                    if (!f || !f->field.inDelta || f->field.readOnly) continue;
                    ASSERT_NE(d.findDomain(domain.field), nullptr) << domain.table << "." << domain.field << " 未到达";
                    reached.insert(data::upperAscii(domain.table + "." + domain.field));
                    auto outside = rowUpdate(d, {domain.field});
                    ASSERT_TRUE(outside);
                    const bool numbers = f->field.type != data::FieldType::String;
                    std::int64_t beyond = 0;
                    if (numbers)
                        for (const auto& v : domain.values) beyond = std::max<std::int64_t>(beyond, std::abs(std::stoll(v)) + 1);
                    outside->change().newValues.at(outside->at(domain.field)) =
                        numbers ? data::Value(beyond) : data::Value(domain.valueList() + "?");
                    EXPECT_EQ(applied(att, d, outside->delta), "字段" + f->field.name + "的值" +
                                                                   (numbers ? std::to_string(beyond) : domain.valueList() + "?") +
                                                                   "不在允许的取值（" + domain.valueList() + "）之内！");
                    for (const auto& v : domain.values) {
                        auto inside = rowUpdate(d, {domain.field});
                        inside->change().newValues.at(inside->at(domain.field)) = data::Value(v);
                        EXPECT_EQ(applied(att, d, inside->delta), gone) << v;
                    }
                }
        }
    EXPECT_GT(keyed, 0);
    // each declared domain names a column of its table and is held by a dataset that writes it
    for (const auto& schema : set.schemas())
        for (const auto& domain : schema.domains()) {
            SCOPED_TRACE(schema.service() + " 值域 " + domain.table + "." + domain.field);
            fb::Transaction tr(att, {.readOnly = true});
            EXPECT_NO_THROW(fb::Statement(att, tr, "SELECT " + domain.field + " FROM " + domain.table));
            EXPECT_TRUE(reached.count(data::upperAscii(domain.table + "." + domain.field)));
        }
}

// A column rules are keyed on (<rule-key>) is kept by every dataset of every service that writes
// its table, the administrator's deltas included: an update that changes it is refused as a key's
// change, one that sends it again as it was passes to the write; each declared rule key names a
// column of its table and is held by a dataset that writes it.
TEST(ServiceSchemas, EveryWrittenDatasetKeepsTheColumnsRulesAreKeyedOn) {
    const data::SchemaSet set(allServiceSchemas());
    zembra::db::TempDatabase db;
    fb::Attachment att = db.attach();
    std::set<std::string> reached;
    for (const auto& schema : set.schemas())
        for (const auto& declared : schema.datasets()) {
            if (declared.table.empty()) continue;
            data::SchemaDataset d;
            {
                fb::Transaction tr(att, {.readOnly = true});
                d = data::describeDataset(att, tr, declared);
            }
            for (const auto& other : set.schemas())
                for (const auto& key : other.ruleKeys()) {
                    if (!data::equalsNoCase(key.table, d.table)) continue;
                    const data::SchemaField* f = d.findField(key.field);
                    if (!f || !f->field.inDelta || f->field.readOnly) continue;
                    SCOPED_TRACE(schema.service() + " 数据集 " + d.name + " 规则键 " + key.field);
                    ASSERT_NE(d.findRuleKey(key.field), nullptr) << "未到达";
                    reached.insert(data::upperAscii(key.table + "." + key.field));
                    auto moved = rowUpdate(d, {key.field});
                    ASSERT_TRUE(moved);
                    moved->change().newValues.at(moved->at(key.field)) = *sample(f->field, 123456789);
                    EXPECT_EQ(applied(att, d, moved->delta), "字段" + f->field.name + "是关键字段，不能修改！");
                    auto same = rowUpdate(d, {key.field});
                    EXPECT_EQ(applied(att, d, same->delta), "<written>");
                }
        }
    for (const auto& schema : set.schemas())
        for (const auto& key : schema.ruleKeys()) {
            SCOPED_TRACE(schema.service() + " 规则键 " + key.table + "." + key.field);
            fb::Transaction tr(att, {.readOnly = true});
            EXPECT_NO_THROW(fb::Statement(att, tr, "SELECT " + key.field + " FROM " + key.table));
            EXPECT_TRUE(reached.count(data::upperAscii(key.table + "." + key.field)));
        }
    EXPECT_FALSE(reached.empty());
}

} // namespace
