// Every screen declaration of the module against the server it runs on: each column and field is a
// field of its dataset, each lookup a table kvSystem keeps, each edit style one it knows, each detail
// grid a dataset the record's read brings, and each screen registered under its caption, id and
// classes in the module's order.
#include "BaseInfoFixture.hpp"

#include "kv/client/EditStyles.hpp"
#include "kv/client/Framework.hpp"

#include "kvLibrary.hpp"

namespace kvbaseinfotest {
namespace {

class Declarations : public BaseInfoClient {
protected:
    // The datasets one read of a record brings: the record's own first, then its details.
    std::vector<zd::Dataset> Read(const char* logicalName) {
        const auto stream = ServiceProxy().GetBaseInfoService().GetBaseInfoById(logicalName, -1, std::nullopt);
        return zd::readDatasets(stream);
    }
    void ExpectField(const zd::Dataset& ds, const char* field, const std::string& where) {
        EXPECT_GE(ds.fieldIndex(field), 0) << where << ": no field " << field << " in " << ds.name();
    }
    void ExpectColumns(const zd::Dataset& ds, const std::vector<TkvColumnDecl>& columns, const std::string& where) {
        for (const auto& c : columns) {
            ExpectField(ds, c.field, where + " column " + c.name);
            if (c.editor == TkvColumnEditor::Lookup) {
                ASSERT_NE(c.lookup, nullptr) << where << " column " << c.name;
                EXPECT_NE(Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(c.lookup)), nullptr)
                    << where << ": unknown lookup " << c.lookup;
            }
            if (c.style)
                EXPECT_NE(Framework().GetSystemInterface().GetBillRepositoryItem(QString::fromLatin1(c.style)), nullptr)
                    << where << ": unknown edit style " << c.style;
        }
    }
};

TEST_F(Declarations, EveryDeclarationMatchesTheServerAndTheRegistry) {
    const auto& declared = DeclaredScreens();
    ASSERT_FALSE(declared.lists.empty());
    ASSERT_FALSE(declared.editors.empty());
    // the rows of this goods series are registered; a screen of the other series is declared only
    QStringList order, otherSeries;
    for (const auto* row : ActionRowsForSeries(Framework().GoodsSeries())) order << QString::fromUtf8(row->caption);
    for (const auto& row : kBaseInfoActions)
        if (!order.contains(QString::fromUtf8(row.caption))) otherSeries << QString::fromUtf8(row.caption);

    for (const auto* screen : declared.lists) {
        const std::string where = screen->caption;
        SCOPED_TRACE(where);
        // registered once, as declared, in the module's order
        const bool registered = order.contains(QString::fromUtf8(screen->caption));
        EXPECT_TRUE(registered || otherSeries.contains(QString::fromUtf8(screen->caption)));
        const auto* info = registered ? ActionRepository().FindAction(QString::fromUtf8(screen->caption)) : nullptr;
        if (registered) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->Id, screen->actionId);
            EXPECT_EQ(info->ActionClass, QString::fromLatin1(screen->actionClass));
            EXPECT_EQ(info->FormClass, QString::fromLatin1(screen->formClass));
            EXPECT_EQ(info->ActionType, screen->actionType);
        }

        const auto sets = Read(screen->config.LogicalName.toLatin1().constData());
        ASSERT_FALSE(sets.empty());
        const auto& ds = sets.front();
        ExpectColumns(ds, screen->columns, where);
        for (const auto& r : screen->required) ExpectField(ds, r.field, where + " required");
        if (screen->pinyinSource) ExpectField(ds, screen->pinyinSource, where + " pinyin");
        if (!screen->config.ClassIdField.isEmpty()) ExpectField(ds, screen->config.ClassIdField.toLatin1().constData(), where + " class");
        for (const auto& f : screen->config.QueryFields.split(';', Qt::SkipEmptyParts)) ExpectField(ds, f.toLatin1().constData(), where + " search");
        if (screen->config.HasTree())
            EXPECT_NE(Framework().GetLookupInterface().GetTableByLogicalName(screen->config.ClassLogicalName), nullptr) << where;
    }

    for (const auto* screen : declared.editors) {
        const std::string where = std::string(screen->caption) + " (dialog)";
        SCOPED_TRACE(where);
        ASSERT_NE(screen->logicalName, nullptr);
        const auto sets = Read(screen->logicalName);
        ASSERT_FALSE(sets.empty());
        const auto& ds = sets.front();
        for (const auto& f : screen->fields) {
            ExpectField(ds, f.field, where + " " + f.control);
            if (f.kind == TkvFieldKind::Lookup) {
                ASSERT_NE(f.lookup, nullptr) << f.control;
                EXPECT_NE(Framework().GetLookupInterface().GetTableByLogicalName(QString::fromLatin1(f.lookup)), nullptr)
                    << where << ": unknown lookup " << f.lookup;
            }
            if (f.kind == TkvFieldKind::Choice || f.kind == TkvFieldKind::PickList) EXPECT_FALSE(f.choices.empty()) << f.control;
        }
        for (const auto& r : screen->required) ExpectField(ds, r.field, where + " required");
        for (const auto& g : screen->grids) {
            const auto detail = std::find_if(sets.begin() + 1, sets.end(), [&](const zd::Dataset& d) {
                return QString::fromStdString(d.name()).compare(QLatin1String(g.name), Qt::CaseInsensitive) == 0;
            });
            ASSERT_NE(detail, sets.end()) << where << ": the read brings no " << g.name;
            ExpectColumns(*detail, g.columns, where + " grid " + g.name);
        }
    }
}

} // namespace
} // namespace kvbaseinfotest
