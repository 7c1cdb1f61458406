// Every schema file of every service, described and prepared against a fresh account set: a
// misspelt table, column, alias, parameter or procedure fails here rather than at a client.

#include "zembra/data/fill.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/db/temp_database.hpp"

#include <gtest/gtest.h>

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

} // namespace
