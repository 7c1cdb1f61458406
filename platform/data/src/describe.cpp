/*
 * Fills in declared datasets with what the database reports about their statements.
 * describeDataset prepares a statement, either the dataset's own or one built from its table's
 * columns, turns the returned columns into fields, lays the declared settings over them and then
 * checks that the names the declaration uses can be found. For a dataset with its own statement,
 * selectExpressions and tableAliases read the SQL text to learn where each column comes from; they
 * give an empty result rather than an error when they cannot tell, and describeDataset falls back
 * to simpler sources. describeSchema does this for each dataset in order and builds a new schema,
 * leaving the one passed in unchanged.
 */
#include <zembra/data/fill.hpp>
#include <zembra/fb/error.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace zembra::data {

namespace {

// The cast to unsigned char is required: toupper is undefined for a negative char, which the bytes
// of non-ASCII text can be.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The words of a statement: identifiers (upper case; a quoted one as written), and single
// punctuation characters. Literals and comments are skipped.
std::vector<std::string> words(std::string_view sql) {
    std::vector<std::string> out;
    std::size_t i = 0;
    auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    while (i < sql.size()) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // Leaves i on the line break, which the next round skips as white space.
            i = sql.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            i += 2;
        } else if (c == '\'') {
            // A doubled quote stays inside the literal: in 'it''s' the third quote is the one that
            // ends it.
            for (++i; i < sql.size(); ++i)
                if (sql[i] == '\'') {
                    if (i + 1 < sql.size() && sql[i + 1] == '\'') ++i;
                    else break;
                }
            ++i;
            // The literal leaves a single quote mark as its token, so it still takes up a place in
            // the list but can never pass isWord.
            out.emplace_back("'");
        } else if (c == '"') {
            const auto end = sql.find('"', i + 1);
            // With no closing quote the rest cannot be split, so the words found so far are
            // returned.
            if (end == std::string_view::npos) break;
            out.emplace_back(sql.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (identChar(c)) {
            std::size_t j = i;
            while (j < sql.size() && identChar(sql[j])) ++j;
            out.push_back(upper(sql.substr(i, j - i)));
            i = j;
        } else {
            out.emplace_back(1, c);
            ++i;
        }
    }
    return out;
}

// Tells a possible table or alias name from numbers, punctuation and the mark a literal leaves,
// because words() puts them all in one list.
bool isWord(const std::string& w) {
    return !w.empty() && (std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_');
}

// Words that may follow a table where an alias could stand.
bool isKeyword(const std::string& w) {
    // The lookup is exact, so the caller must pass upper case, as words() gives for unquoted
    // names.
    static const std::set<std::string> keywords = {
        "WHERE", "INNER", "LEFT",  "RIGHT", "FULL", "OUTER", "CROSS",  "NATURAL", "JOIN",  "ON",    "USING",
        "ORDER", "GROUP", "HAVING", "UNION", "PLAN", "ROWS",  "FIRST", "SKIP",    "FOR",   "WITH",  "AS",
        "FROM",  "SELECT", "INTO", "LOCK",  "WINDOW"};
    return keywords.contains(w);
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // With a character other than white space found here, the search from the end cannot fail.
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// A select item without its alias: "G.CODE_ AS GOODSCODE" gives "G.CODE_", "0 CHECKED" gives "0".
std::string withoutAlias(const std::string& item) {
    std::size_t end = item.size();
    if (end && item[end - 1] == '"') {
        // For an item that is just one quote mark, end - 2 wraps round to the largest value, rfind
        // then searches the whole text, finds position 0, and the next line returns the item as it
        // is.
        const auto open = item.rfind('"', end - 2);
        // An opening quote at position 0 means the whole item is a quoted name, with nothing
        // before it to be an alias of.
        if (open == std::string::npos || open == 0) return item;
        end = open;
    } else {
        while (end && (std::isalnum(static_cast<unsigned char>(item[end - 1])) || item[end - 1] == '_' || item[end - 1] == '$'))
            --end;
        // An item ending in punctuation, such as "COUNT(*)", has no trailing word and so no alias.
        // END closes a CASE and NULL is a value, so neither is cut off.
        if (end == item.size() || isKeyword(upper(item.substr(end))) || upper(item.substr(end)) == "END" ||
            upper(item.substr(end)) == "NULL")
            return item;
    }
    // An alias must be set apart by white space. In "G.CODE_" the walk back stops at the dot, so
    // the item is returned whole.
    if (end == 0 || !std::isspace(static_cast<unsigned char>(item[end - 1]))) return item;
    std::string expr = trim(std::string_view(item).substr(0, end));
    // For "G.CODE_ AS GOODSCODE" the text left is "G.CODE_ AS"; its last three characters are "
    // AS", and cutting them gives "G.CODE_".
    if (expr.size() > 3 && upper(expr.substr(expr.size() - 3)) == " AS") expr = trim(std::string_view(expr).substr(0, expr.size() - 3));
    return expr.empty() ? item : expr;
}

// A column that holds a password hash or a secret: never returned unless the file names it.
bool isSecret(std::string_view column) { return upper(column).find("PASSW") != std::string::npos; }

} // namespace

// Returns one expression for each select item, in the statement's order, or an empty list when the
// text cannot be matched to columns by position. The caller relies on that order, as it pairs the
// entries with the returned columns by index.
std::vector<std::string> selectExpressions(std::string_view sql) {
    // Find the outer SELECT's list: from after SELECT to the FROM at the same depth.
    std::vector<std::string> items;
    // While start is npos the outer SELECT has not been met; afterwards it marks where the current
    // item begins.
    std::size_t i = 0, start = std::string_view::npos;
    // Commas and FROM count only at depth 0, so those inside "COALESCE(A, B)" or a subselect do
    // not split the list, and a SELECT inside a WITH clause's parentheses is passed over.
    int depth = 0;
    // Matches whole words only, so a column called FROMDATE does not end the list. The word to
    // look for must be given in upper case.
    auto wordAt = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > sql.size() || upper(sql.substr(at, word.size())) != word) return false;
        auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
        return (at == 0 || !identChar(sql[at - 1])) && (at + word.size() == sql.size() || !identChar(sql[at + word.size()]));
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no special case: 'it''s' is passed as two literals standing
            // side by side.
            const auto end = sql.find(c, i + 1);
            if (end == std::string_view::npos) return {};
            i = end + 1;
            continue;
        }
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return {};
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return {};
            i += 2;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0 && start == std::string_view::npos && wordAt(i, "SELECT")) {
            i += 6;
            start = i;
            continue;
        } else if (depth == 0 && start != std::string_view::npos && (c == ',' || wordAt(i, "FROM"))) {
            items.push_back(trim(sql.substr(start, i - start)));
            // Stopping at FROM leaves i inside the text, and the check after the loop uses this to
            // tell a finished list from one that ran out.
            if (c != ',') break;
            start = i + 1;
        }
        ++i;
    }
    // If the text ended before a FROM at depth 0, the last item was never stored, so the whole
    // list is given up.
    if (items.empty() || i >= sql.size()) return {};
    // DISTINCT belongs to the SELECT and not to its first item; nine characters are the word and
    // one space.
    if (upper(items[0].substr(0, 9)) == "DISTINCT ") items[0] = trim(std::string_view(items[0]).substr(9));
    for (auto& item : items) {
        // A star stands for an unknown number of columns, which would shift each position after
        // it, so no list is returned at all.
        if (item.empty() || item == "*" || (item.size() > 2 && item.ends_with(".*"))) return {};
        item = withoutAlias(item);
    }
    return items;
}

// Pairs each table with the name its columns are qualified by: "FROM GOODS G JOIN KIND ON" gives
// GOODS with G, and KIND with KIND. FROM and JOIN are matched at every depth, so a table named
// both in the outer statement and in a subselect counts as named twice.
std::vector<std::pair<std::string, std::string>> tableAliases(std::string_view sql) {
    const std::vector<std::string> w = words(sql);
    std::vector<std::pair<std::string, std::string>> found;
    // A table named more than once has no single alias, and a column's relation cannot tell which
    // use is meant.
    std::set<std::string> twice;
    auto add = [&](const std::string& table, const std::string& alias) {
        for (const auto& [t, a] : found)
            if (t == table) {
                // The first entry stays in found until the end, so a third mention is recognised
                // as a repeat too.
                twice.insert(table);
                return;
            }
        found.emplace_back(table, alias);
    };
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] != "FROM" && w[i] != "JOIN") continue;
        std::size_t j = i + 1;
        // For "FROM (SELECT" the parenthesis is no word and the loop does not start; the inner
        // FROM is met later by the outer loop.
        while (j < w.size() && isWord(w[j]) && !isKeyword(w[j])) {
            const std::string table = w[j++];
            // A selectable procedure's arguments.
            if (j < w.size() && w[j] == "(") {
                int depth = 0;
                for (; j < w.size(); ++j) {
                    if (w[j] == "(") ++depth;
                    else if (w[j] == ")" && --depth == 0) break;
                }
                // Steps past the closing parenthesis. If there was none, j goes beyond the end,
                // which the bounds tests below allow for.
                ++j;
            }
            if (j < w.size() && w[j] == "AS") ++j;
            std::string alias = table;
            if (j < w.size() && isWord(w[j]) && !isKeyword(w[j])) alias = w[j++];
            add(table, alias);
            // "FROM A X, B Y": the next table of the list.
            if (j < w.size() && w[j] == ",") ++j;
            else break;
        }
    }
    std::erase_if(found, [&](const auto& p) { return twice.contains(p.first); });
    return found;
}

// Works on a copy and returns it. A failure is thrown as a DataError that opens with the dataset's
// name, so the caller never receives a partly described dataset.
SchemaDataset describeDataset(fb::Attachment& attachment, fb::Transaction& tr, const SchemaDataset& declared) {
    SchemaDataset d = declared;
    const std::string where = "数据集“" + d.name + "”";
    auto fail = [&](const std::string& what) -> DataError { return DataError(where + what); };
    auto declaredField = [&](std::string_view name) { return declared.findField(name); };

    // A table dataset: the table's columns, less the hidden ones, then the declared expressions.
    std::vector<SchemaField> tableFields;
    if (!d.ownStatement) {
        std::vector<std::string> columns;
        try {
            // Only the column names are taken from this statement; no row is read.
            fb::Statement probe(attachment, tr, "SELECT * FROM " + d.table);
            for (const auto& c : probe.columns()) columns.push_back(c.name);
        } catch (const fb::Error& e) {
            throw fail("的表 " + d.table + " 无法读取：" + e.what());
        }
        for (const auto& c : columns) {
            const SchemaField* own = declaredField(c);
            // Hiding wins over declaring here, while a secret column is kept if the declaration
            // names it.
            if (d.isHidden(c) || (isSecret(c) && !own)) continue;
            SchemaField f;
            f.field.name = c;
            f.source = own ? own->source : c;
            tableFields.push_back(std::move(f));
        }
        for (const auto& own : declared.fields) {
            if (std::any_of(tableFields.begin(), tableFields.end(),
                            [&](const SchemaField& f) { return equalsNoCase(f.field.name, own.field.name); }))
                continue;
            // A declared field that is no column of the table is an expression, and without a
            // source there would be nothing to select for it.
            if (!(own.given & SchemaField::GivenSource))
                throw fail("的字段“" + own.field.name + "”不是表 " + d.table + " 的列，也没有给出 source");
            tableFields.push_back(own);
        }
        // Checked against the table's full column list, because tableFields has already lost the
        // hidden ones.
        for (const auto& h : d.hiddenFields)
            if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return equalsNoCase(c, h); }))
                throw fail("隐藏的字段“" + h + "”不是表 " + d.table + " 的列");
        d.statement = tableStatement(d.table, tableFields);
    }

    std::vector<std::pair<std::string, std::string>> aliases;
    std::vector<std::string> expressions;
    if (d.ownStatement) {
        aliases = tableAliases(d.statement);
        expressions = selectExpressions(d.statement);
    }
    // Tables are compared in upper case, as words() stores unquoted names. The pointer leads into
    // aliases, which must not change while it is in use; null means the table is unknown or was
    // named twice.
    auto aliasOf = [&](const std::string& table) -> const std::string* {
        for (const auto& [t, a] : aliases)
            if (t == upper(table)) return &a;
        return nullptr;
    };

    std::optional<fb::Statement> st;
    try {
        // The condition 1=0 matches no row, since only the column descriptions are wanted.
        st.emplace(attachment, tr, d.selectSql(d.acceptsWhere() ? "1=0" : ""));
    } catch (const fb::Error& e) {
        throw fail("的语句无法准备：" + std::string(e.what()));
    }

    // Expressions and columns are paired by position, so if the counts differ, say five against
    // six, no pair can be relied on and all expressions are dropped.
    if (expressions.size() != st->columns().size()) expressions.clear();
    std::vector<SchemaField> fields;
    // The index counts skipped columns as well, which keeps expressions[column] on the right item
    // after a hidden one.
    for (std::size_t column = 0; column < st->columns().size(); ++column) {
        const fb::ColumnInfo& c = st->columns()[column];
        SchemaField f;
        f.field = fieldFromColumn(c);
        // A field is required only if the declaration says so or it is a key field, both decided
        // below.
        f.field.required = false;
        if (f.field.name.empty()) throw fail("有一列没有名称");
        if (d.ownStatement && (d.isHidden(f.field.name) || (isSecret(f.field.name) && !declaredField(f.field.name))))
            continue;
        for (const auto& seen : fields)
            if (equalsNoCase(seen.field.name, f.field.name)) throw fail("的字段重复：" + f.field.name);
        if (!d.ownStatement) {
            // Relies on tableStatement naming each column after an entry of tableFields, as the
            // result is dereferenced directly.
            const auto& tf = *std::find_if(tableFields.begin(), tableFields.end(), [&](const SchemaField& t) {
                return equalsNoCase(t.field.name, f.field.name);
            });
            f.source = tf.source;
            // An expression over the table is read, never written.
            if (c.relation.empty()) {
                f.field.readOnly = true;
                f.field.inDelta = false;
            }
        } else {
            // The source is the item's own text if it was recovered, else the table's alias with
            // the column name, such as "G.CODE_", else just the field's name.
            const std::string* alias = !c.relation.empty() && !c.name.empty() ? aliasOf(c.relation) : nullptr;
            f.source = !expressions.empty() ? expressions[column] : alias ? *alias + "." + c.name : f.field.name;
            // A statement that writes a table: what does not come straight from that table's
            // column of the same name is read, never written.
            if (!d.table.empty() && !(equalsNoCase(c.relation, d.table) && equalsNoCase(c.name, f.field.name))) {
                f.field.readOnly = true;
                f.field.inDelta = false;
            }
        }
        // Declared settings come after the derived ones, so a declaration can overrule the
        // read-only marks set above. Only settings whose bit is in given are copied; the others
        // keep what the database implied.
        if (const SchemaField* own = declaredField(f.field.name)) {
            f.field.name = own->field.name;  // the file's spelling
            if (own->given & SchemaField::GivenType) {
                f.field.type = own->field.type;
                f.field.size = own->field.size;
                f.field.scale = own->field.scale;
            }
            if (own->given & SchemaField::GivenKey) f.field.key = own->field.key;
            if (own->given & SchemaField::GivenRequired) f.field.required = own->field.required;
            if (own->given & SchemaField::GivenReadOnly) f.field.readOnly = own->field.readOnly;
            if (own->given & SchemaField::GivenInDelta) f.field.inDelta = own->field.inDelta;
            if (own->given & SchemaField::GivenSource) f.source = own->source;
            f.given = own->given;
        }
        // Runs last so that a key field stays required even when its declaration says otherwise.
        for (const auto& k : d.keyFields)
            if (equalsNoCase(k, f.field.name)) f.field.key = f.field.required = true;
        fields.push_back(std::move(f));
    }
    auto returned = [&](std::string_view name) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const SchemaField& f) { return equalsNoCase(f.field.name, name); });
    };
    for (const auto& own : declared.fields)
        if (!returned(own.field.name)) throw fail("的字段“" + own.field.name + "”不在数据库返回的列中");
    for (const auto& k : d.keyFields)
        if (!returned(k)) throw fail("的主键字段“" + k + "”不在数据库返回的列中");
    if (fields.empty()) throw fail("没有字段");
    // The checks below look names up through d, so the fields must be in place first. The lambda
    // above reads the local vector and must not be called after this move.
    d.fields = std::move(fields);
    if (!d.shop.empty() && !d.findConditionColumn(d.shop)) throw fail("的门店字段“" + d.shop + "”既不是字段也不是条件列");
    for (const auto* columns : {&d.partnerColumns, &d.storehouseColumns})
        for (const auto& c : *columns)
            if (!d.findConditionColumn(c)) throw fail("的行归属字段“" + c + "”既不是字段也不是条件列");
    // a number's kind names a field or a condition column (a withheld condition column is masked
    // where conditions are made: TkvSuperService::AsSent)
    const auto column = [&d](std::string_view name) {
        return d.findField(name) || std::any_of(d.conditionColumns.begin(), d.conditionColumns.end(),
                                                [&](const SchemaField& c) { return equalsNoCase(c.field.name, name); });
    };
    for (const auto* names : {&d.quantity, &d.saleMoney, &d.cost, &d.billMoney, &d.accountMoney, &d.payable, &d.harmless})
        for (const auto& c : *names)
            if (!column(c)) throw fail("声明了种类的字段“" + c + "”既不是字段也不是条件列");
    // the bill type or account of a row: a field where a field of its kind is withheld by it (the
    // answer's mask reads it from the row), else a condition column will do
    const std::pair<const std::vector<std::string>*, const std::string*> byRow[] = {{&d.billMoney, &d.billType}, {&d.accountMoney, &d.accountOf}};
    for (const auto& [names, c] : byRow) {
        if (c->empty()) continue;
        const bool returned = std::any_of(names->begin(), names->end(), [&](const std::string& n) { return d.findField(n) != nullptr; });
        // If at least one of the money columns is a returned field, the bill type or account must
        // be a field too; if all of them are condition columns only, either will do.
        if (returned ? !d.findField(*c) : !column(*c)) throw fail("的单据类型或科目字段“" + *c + "”不在数据库返回的列中");
    }
    // Set only once each check has passed.
    d.described = true;
    return d;
}

Schema describeSchema(fb::Attachment& attachment, fb::Transaction& tr, const Schema& schema) {
    std::vector<SchemaDataset> datasets;
    datasets.reserve(schema.datasets().size());
    // Stands outside the try block, so an error about a dataset carries only the dataset's name;
    // the service name is added to errors from withDatasets.
    for (const auto& d : schema.datasets()) datasets.push_back(describeDataset(attachment, tr, d));
    try {
        return schema.withDatasets(std::move(datasets));
    } catch (const DataError& e) {
        throw DataError("架构 " + schema.service() + "：" + e.what());
    }
}

} // namespace zembra::data
