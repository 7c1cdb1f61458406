/*
 * Reads XML descriptions of datasets, commands and column declarations into Schema objects and
 * builds the SQL they stand for. Loader turns one element at a time into a value and reports
 * faults with their place. Schema::load collects these in document order and, once the document is
 * read, copies the declarations of a column to the datasets on its table. SchemaSet joins the
 * schemas of several services, refuses double declarations and spreads the shared ones across the
 * set. Afterwards selectSql and sql produce the statements to be run.
 */
#include <zembra/data/schema.hpp>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>

namespace zembra::data {

namespace {

// The result points into the vector, so it holds until the vector changes. Names are compared
// without regard to case, as the other lookups here do.
template <class T> const T* findByName(const std::vector<T>& items, std::string_view name) noexcept {
    for (const auto& i : items)
        if (equalsNoCase(i.name, name)) return &i;
    return nullptr;
}

// Splits at semicolons and commas, trims blanks and drops empty parts: "A; B,,C " gives A, B and
// C.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // After the last part, start is one past the end of the text, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(";,", start);
        if (end == std::string_view::npos) end = text.size();
        std::string part(text.substr(start, end - start));
        // For a part of blanks alone the search finds nothing and the whole part is erased; the
        // next line then works on an empty string, which is permitted.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

} // namespace

// A column can have several kinds, or none, which gives an empty list. The pointers refer to
// string literals, so they stay valid after the object is gone.
std::vector<const char*> NumberKinds::kindsOf(std::string_view column) const {
    std::vector<const char*> out;
    const auto listed = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equalsNoCase(n, column); });
    };
    const std::pair<const std::vector<std::string>*, const char*> kinds[] = {
        {&quantity, "quantity"}, {&saleMoney, "sale-money"},       {&cost, "cost"},
        {&billMoney, "bill-money"}, {&accountMoney, "account-money"}, {&payable, "payable"}, {&harmless, "harmless"}};
    for (const auto& [names, kind] : kinds)
        if (listed(*names)) out.push_back(kind);
    return out;
}

// Returns false for a key it does not know, which leaves the decision to the caller, and throws
// for a known key with a bad value. "harmless" is not among the keys, because its entries carry
// reasons and are split differently.
bool setNumberKind(NumberKinds& kinds, std::string_view key, std::string_view value) {
    std::vector<std::string>* list = key == "quantity"        ? &kinds.quantity
                                     : key == "sale-money"    ? &kinds.saleMoney
                                     : key == "cost"          ? &kinds.cost
                                     : key == "bill-money"    ? &kinds.billMoney
                                     : key == "account-money" ? &kinds.accountMoney
                                     : key == "payable"       ? &kinds.payable
                                                              : nullptr;
    // These two keys name a single column, the others a list, so exactly one of the two pointers
    // is set for a known key.
    std::string* column = key == "bill-type" ? &kinds.billType : key == "account-of" ? &kinds.accountOf : nullptr;
    if (!list && !column) return false;
    const std::vector<std::string> names = splitList(value);
    if (names.empty() || (column && names.size() != 1)) throw DataError(std::string(key) + " 应为" + (column ? "一个" : "") + "字段名：" + std::string(value));
    for (const auto& name : names)
        if (!isPlainIdentifier(name)) throw DataError(std::string(key) + " 的“" + name + "”不是合法的名称");
    // A single column replaces the earlier one, while a list grows with each call.
    if (column) *column = names.front();
    else list->insert(list->end(), names.begin(), names.end());
    return true;
}

// The two settings of a pair must be both present or both absent, which is what comparing their
// emptiness tests. It has to run after the last setNumberKind, as one half may come long before
// the other.
void checkNumberKinds(const NumberKinds& kinds) {
    if (kinds.billMoney.empty() != kinds.billType.empty()) throw DataError("bill-money 和 bill-type 必须一起给出");
    if (kinds.accountMoney.empty() != kinds.accountOf.empty()) throw DataError("account-money 和 account-of 必须一起给出");
}

namespace {

// Holds nothing but the origin for its messages, so its methods can be called in any order. The
// where argument that they pass along is the readable place of a fault.
class Loader {
public:
    explicit Loader(std::string_view origin) : origin_(origin) {}

    // Does not return, so callers can go on as if the condition they tested were met.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw DataError("架构文件 " + origin_ + " 有误：" + (where.empty() ? "" : where + "：") + what);
    }

    // pugixml gives an empty string for a missing attribute, so a missing name and an empty one
    // are caught together.
    std::string name(const pugi::xml_node& n, const std::string& where) const {
        std::string v = n.attribute("name").as_string();
        if (v.empty()) fail(where, std::string("<") + n.name() + "> 缺少 name");
        return v;
    }

    void checkIdentifier(const std::string& where, const std::string& what, const std::string& id) const {
        if (!isPlainIdentifier(id)) fail(where, what + "“" + id + "”不是合法的名称");
    }

    SchemaParam param(const pugi::xml_node& n, const std::string& where) const {
        SchemaParam p;
        p.name = name(n, where);
        checkIdentifier(where, "参数", p.name);
        // Fills type, size and scale in place; fields go through the same checks.
        typed(n, where + " 参数 " + p.name, p.type, p.size, p.scale);
        // the storehouse, shop or partner a caller's value names, checked by the service; or why not
        p.scope = n.attribute("scope").as_string();
        // 9 is the length of "harmless:", so the search looks for a reason after it. With nothing
        // but blanks there the scope matches no permitted form and is refused. An empty scope is
        // accepted.
        const bool harmless = p.scope.rfind("harmless:", 0) == 0 && p.scope.find_first_not_of(' ', 9) != std::string::npos;
        if (!p.scope.empty() && !harmless && p.scope != "storehouse" && p.scope != "shop" && p.scope != "partner" && p.scope != "account" &&
            p.scope != "bill" && p.scope != "billdetail")
            fail(where + " 参数 " + p.name, "scope 应为 storehouse、shop、partner、account、bill、billdetail 或 harmless: 理由");
        // The reason has to be written but is not kept; from here on the scope is a plain word,
        // like the others.
        if (harmless) p.scope = "harmless";
        return p;
    }

    void typed(const pugi::xml_node& n, const std::string& where, FieldType& type, std::uint32_t& size, int& scale) const {
        const char* t = n.attribute("type").as_string();
        if (!*t) fail(where, "缺少 type");
        try {
            type = fieldTypeFromName(t);
        } catch (const DataError& e) {
            // The message is kept and the place in the document is put before it.
            fail(where, e.what());
        }
        size = n.attribute("size").as_uint(0);
        scale = n.attribute("scale").as_int(0);
        if (scale < 0 || scale > Numeric::maxScale) fail(where, "小数位数应在 0 到 18 之间");
        // Size and scale default to 0 when left out, so this refuses just a scale that was really
        // given to another type.
        if (scale != 0 && type != FieldType::Numeric) fail(where, "只有 numeric 字段有小数位数");
    }

    // A field as the file declares it: every attribute is optional but the name; what is left out
    // comes from the database's description.
    SchemaField field(const pugi::xml_node& n, const std::string& where) const {
        // given records which attributes were written. Without it, required="false" could not be
        // told from no attribute at all, and the database's description could not fill in just
        // what was left out.
        SchemaField f;
        f.field.name = name(n, where);
        const std::string at = where + " 字段 " + f.field.name;
        checkIdentifier(where, "字段", f.field.name);
        if (n.attribute("type")) {
            typed(n, at, f.field.type, f.field.size, f.field.scale);
            f.given |= SchemaField::GivenType;
        } else if (n.attribute("size") || n.attribute("scale")) {
            // Without a type these would be dropped silently, because typed is what reads them.
            fail(at, "size 与 scale 只能与 type 一起给出");
        }
        auto flag = [&](const char* attribute, bool& target, SchemaField::Given bit) {
            // An absent attribute leaves both the default and the bit alone.
            if (auto a = n.attribute(attribute)) {
                target = a.as_bool();
                f.given |= bit;
            }
        };
        flag("key", f.field.key, SchemaField::GivenKey);
        flag("required", f.field.required, SchemaField::GivenRequired);
        flag("readonly", f.field.readOnly, SchemaField::GivenReadOnly);
        flag("in-delta", f.field.inDelta, SchemaField::GivenInDelta);
        if (auto a = n.attribute("source")) {
            f.source = a.as_string();
            if (f.source.empty()) fail(at, "source 不能为空");
            f.given |= SchemaField::GivenSource;
        } else {
            // The field's own name is the default source, but the bit stays unset, so the default
            // is not taken for a declaration.
            f.source = f.field.name;
        }
        return f;
    }

    // A condition column names what the statement does not return, so its type is always given.
    SchemaField conditionColumn(const pugi::xml_node& n, const std::string& where) const {
        // Tested ahead of field, which would accept a missing type.
        if (!n.attribute("type")) fail(where + " 条件列 " + name(n, where), "缺少 type");
        return field(n, where);
    }

    // The kinds of the dataset's numbers (docs/schemas.md, The kind of every number).
    void numberKinds(const pugi::xml_node& n, const std::string& where, NumberKinds& kinds) const {
        for (const char* key : {"quantity", "sale-money", "cost", "bill-money", "bill-type", "account-money", "account-of", "payable"})
            if (auto a = n.attribute(key)) {
                try {
                    setNumberKind(kinds, key, a.as_string());
                } catch (const DataError& e) {
                    fail(where, e.what());
                }
            }
        // The old name is refused instead of ignored, so that a declaration under it does not
        // vanish unnoticed.
        if (n.attribute("cost-harmless")) fail(where, "cost-harmless 已改为 harmless");
        // A view into the attribute's text, which the XML document owns and keeps during the loop.
        std::string_view list = n.attribute("harmless").as_string();
        while (!list.empty()) {
            // "COLUMN: why its value is nobody's secret"; entries separated by ";"
            const auto end = list.find(';');
            std::string item(list.substr(0, end));
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
            // Lets a trailing or doubled ";" pass.
            if (item.find_first_not_of(' ') == std::string::npos) continue;
            // The first colon ends the column name, so the reason may contain colons and commas,
            // though no ";". In "COST: known to all, by rule" the column is COST.
            const auto colon = item.find(':');
            std::string column = item.substr(0, colon == std::string::npos ? item.size() : colon);
            column.erase(0, column.find_first_not_of(' '));
            column.erase(column.find_last_not_of(' ') + 1);
            if (colon == std::string::npos || item.find_first_not_of(' ', colon + 1) == std::string::npos)
                fail(where, "harmless 的“" + item + "”应为 字段: 理由");
            checkIdentifier(where, "无害字段", column);
            kinds.harmless.push_back(column);
        }
        try {
            // Waits until each key has been read, since half a pair cannot be judged earlier.
            checkNumberKinds(kinds);
        } catch (const DataError& e) {
            fail(where, e.what());
        }
    }

    // Meant to be called before the item is added, or the item would be found as its own
    // duplicate.
    template <class T> void unique(const std::vector<T>& items, const std::string& name, const std::string& where,
                                   const char* what) const {
        if (findByName(items, name)) fail(where, std::string(what) + "重复：" + name);
    }

    // Reads the attributes first, then the child elements in order, and last settles what depends
    // on the complete list of fields: the key flags and the default statement.
    SchemaDataset dataset(const pugi::xml_node& n) const {
        SchemaDataset d;
        d.name = name(n, "");
        const std::string where = "数据集 " + d.name;
        d.table = n.attribute("table").as_string();
        if (!d.table.empty()) checkIdentifier(where, "表", d.table);
        d.keyFields = splitList(n.attribute("key").as_string());
        for (const auto& k : d.keyFields) checkIdentifier(where, "主键字段", k);
        d.shop = n.attribute("shop").as_string();
        if (!d.shop.empty()) checkIdentifier(where, "门店字段", d.shop);
        // The dataset is passed as the NumberKinds it contains, so the lists are filled in place.
        numberKinds(n, where, d);
        try {
            // Without the attribute the text is empty and parse returns an undecorated
            // declaration.
            d.read = ReadDeclaration::parse(n.attribute("read").as_string());
        } catch (const DataError& e) {
            fail(where, e.what());
        }
        const std::pair<const char*, std::vector<std::string>*> bindings[] = {
            {"partner", &d.partnerColumns}, {"storehouse", &d.storehouseColumns}};
        for (const auto& [attribute, columns] : bindings) {
            *columns = splitList(n.attribute(attribute).as_string());
            for (const auto& c : *columns) checkIdentifier(where, std::string(attribute) + " 字段", c);
        }
        for (auto c : n.children()) {
            const std::string tag = c.name();
            if (tag == "field") {
                SchemaField f = field(c, where);
                // A name may occur once among visible and hidden fields together, so a field
                // cannot be both.
                if (d.findField(f.field.name) || d.isHidden(f.field.name)) fail(where, "字段重复：" + f.field.name);
                if (c.attribute("hidden").as_bool(false)) {
                    // The attribute hidden sets no bit, so any bit found here comes from an
                    // attribute that would have no effect.
                    if (f.given) fail(where, "隐藏的字段 " + f.field.name + " 不能有别的属性");
                    d.hiddenFields.push_back(f.field.name);
                    continue;
                }
                d.fields.push_back(std::move(f));
            } else if (tag == "condition-column") {
                SchemaField f = conditionColumn(c, where);
                // The search also covers the fields read so far, by name and by source: a column
                // that the dataset already returns needs no declaration of its own.
                if (d.findConditionColumn(f.field.name)) fail(where, "条件列重复：" + f.field.name);
                d.conditionColumns.push_back(std::move(f));
            } else if (tag == "param") {
                SchemaParam p = param(c, where);
                unique(d.params, p.name, where, "参数");
                d.params.push_back(std::move(p));
            } else if (tag == "sql") {
                // The flag is needed besides the text, because a statement is also generated below
                // for datasets without one.
                if (d.ownStatement) fail(where, "只能有一个 <sql>");
                d.statement = c.text().as_string();
                d.ownStatement = true;
                if (d.statement.find_first_not_of(" \t\r\n") == std::string::npos) fail(where, "<sql> 为空");
            } else if (c.type() == pugi::node_element) {
                // Comments and text between the elements are other node types and pass; an unknown
                // or misspelt element does not.
                fail(where, "未知的元素 <" + tag + ">");
            }
        }
        // Done after the loop, when the fields are complete. A key column is also required,
        // whatever its own attributes say. Key names that match no declared field are left as they
        // are.
        for (auto& f : d.fields)
            for (const auto& k : d.keyFields)
                if (equalsNoCase(f.field.name, k)) f.field.key = f.field.required = true;
        if (!d.ownStatement) {
            if (d.table.empty()) fail(where, "既没有 <sql> 也没有 table");
            // Until the database describes the table, the declared fields are all there is.
            if (!d.fields.empty() && d.hiddenFields.empty()) d.statement = tableStatement(d.table, d.fields);
        }
        // selectSql replaces a single place, so a second one would reach the database as raw text.
        const auto first = d.statement.find("{WHERE}");
        if (first != std::string::npos && d.statement.find("{WHERE}", first + 1) != std::string::npos)
            fail(where, "{WHERE} 只能出现一次");
        return d;
    }

    // A command is either SQL text or the name of a procedure, not both and not neither.
    SchemaCommand command(const pugi::xml_node& n) const {
        SchemaCommand c;
        c.name = name(n, "");
        const std::string where = "命令 " + c.name;
        const std::string procedure = n.attribute("procedure").as_string();
        for (auto e : n.children()) {
            const std::string tag = e.name();
            if (tag == "param") {
                SchemaParam p = param(e, where);
                unique(c.params, p.name, where, "参数");
                c.params.push_back(std::move(p));
            } else if (tag == "sql") {
                c.text = e.text().as_string();
            } else if (e.type() == pugi::node_element) {
                fail(where, "未知的元素 <" + tag + ">");
            }
        }
        if (!procedure.empty()) {
            if (!c.text.empty()) fail(where, "存储过程命令不能有 <sql>");
            // The name is put into the SQL text by sql(), so it has to be a plain identifier.
            checkIdentifier(where, "存储过程", procedure);
            c.kind = CommandKind::Procedure;
            // For a procedure, text holds its name instead of a statement; kind tells sql() how to
            // read it.
            c.text = procedure;
        } else if (c.text.find_first_not_of(" \t\r\n") == std::string::npos) {
            fail(where, "既没有 <sql> 也没有 procedure");
        }
        return c;
    }

    // The table and field a column declaration names, checked; what an error calls the declaration.
    template <class T> std::string column(const pugi::xml_node& n, const char* what, T& declared) const {
        // Works for each declaration type that has table and field. A missing attribute yields an
        // empty name, which the identifier check refuses.
        declared.table = n.attribute("table").as_string();
        declared.field = n.attribute("field").as_string();
        const std::string where = std::string(what) + " " + declared.table + "." + declared.field;
        checkIdentifier(where, "表", declared.table);
        checkIdentifier(where, "字段", declared.field);
        return where;
    }

    FieldDomain domain(const pugi::xml_node& n) const {
        FieldDomain d;
        const std::string where = column(n, "值域", d);
        // Uses the common list format, so a single value cannot contain a comma or a semicolon.
        d.values = splitList(n.attribute("values").as_string());
        if (d.values.empty()) fail(where, "缺少 values");
        return d;
    }

    RuleKey ruleKey(const pugi::xml_node& n) const {
        RuleKey k;
        const std::string where = column(n, "规则键", k);
        k.reason = n.attribute("reason").as_string();
        if (k.reason.find_first_not_of(' ') == std::string::npos) fail(where, "缺少 reason");
        return k;
    }

    // The declaration may carry a through column, a rule in words, or neither, but not both.
    RowShop rowShop(const pugi::xml_node& n) const {
        RowShop r;
        const std::string where = column(n, "行门店", r);
        if (const std::string through = n.attribute("through").as_string(); !through.empty()) {
            // Splits at the first point. In "A.B.C" the field part would be "B.C", which the
            // identifier check then refuses.
            const auto dot = through.find('.');
            if (dot == std::string::npos) fail(where, "through 应为 表.字段");
            r.throughTable = through.substr(0, dot);
            r.throughField = through.substr(dot + 1);
            checkIdentifier(where, "through 表", r.throughTable);
            checkIdentifier(where, "through 字段", r.throughField);
        }
        // An attribute that is present but blank is an error here, whereas an empty through counts
        // as absent.
        if (n.attribute("rule")) {
            r.rule = n.attribute("rule").as_string();
            if (r.rule.find_first_not_of(' ') == std::string::npos) fail(where, "rule 不能为空");
            if (!r.throughTable.empty()) fail(where, "rule 与 through 不能同时声明");
        }
        return r;
    }

    ColumnRule columnRule(const pugi::xml_node& n) const {
        ColumnRule r;
        const std::string where = column(n, "字段规则", r);
        r.rule = n.attribute("rule").as_string();
        if (r.rule.find_first_not_of(' ') == std::string::npos) fail(where, "缺少 rule");
        return r;
    }

    // Looks just at the datasets read so far, so a relationship has to stand after both of its
    // datasets in the document.
    SchemaRelationship relationship(const pugi::xml_node& n, const std::vector<SchemaDataset>& datasets) const {
        SchemaRelationship r;
        r.name = name(n, "");
        const std::string where = "关系 " + r.name;
        r.master = n.attribute("master").as_string();
        r.detail = n.attribute("detail").as_string();
        r.masterFields = splitList(n.attribute("master-fields").as_string());
        r.detailFields = splitList(n.attribute("detail-fields").as_string());
        for (const auto* ds : {&r.master, &r.detail})
            if (!findByName(datasets, *ds)) fail(where, "找不到数据集：" + *ds);
        // Master and detail fields are paired by position, so the lists need equal lengths.
        // Whether the datasets have these fields is checked in withDatasets, when their fields are
        // known.
        if (r.masterFields.empty() || r.masterFields.size() != r.detailFields.size())
            fail(where, "主从字段个数不一致");
        return r;
    }

private:
    std::string origin_;
};

// A declaration of a column (a domain, a rule key, a column rule), once per file.
template <class T> void addOnce(const Loader& loader, std::vector<T>& list, T item, const char* twice) {
    // Table and field together identify a declaration, so the same field name on two tables is no
    // conflict.
    for (const auto& other : list)
        if (equalsNoCase(other.table, item.table) && equalsNoCase(other.field, item.field))
            loader.fail("", std::string(twice) + "：" + item.table + "." + item.field);
    list.push_back(std::move(item));
}

// A dataset's declaration of one of its table's columns.
template <class T> const T* findColumn(const std::vector<T>& declared, std::string_view field) noexcept {
    for (const auto& d : declared)
        if (equalsNoCase(d.field, field)) return &d;
    return nullptr;
}

// Each declaration of a column to every dataset that writes its table, once.
template <class T>
void admitColumns(std::vector<SchemaDataset>& datasets, std::vector<T> SchemaDataset::*list, const std::vector<T>& declared) {
    // A column that a dataset already has a declaration for is passed over, so repeated calls add
    // nothing and the first declaration stays. Datasets without a table receive none.
    for (auto& d : datasets)
        for (const auto& column : declared)
            if (!d.table.empty() && equalsNoCase(d.table, column.table) && !findColumn(d.*list, column.field))
                (d.*list).push_back(column);
}

} // namespace

// Accepts "anyone: reason", "administrator: reason" or "right: ..." with one or more entries.
// Empty text gives a default declaration, anything else throws with the expected form in the
// message.
ReadDeclaration ReadDeclaration::parse(std::string_view text) {
    const auto trimmed = [](std::string_view t) {
        const auto first = t.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return std::string_view();
        return t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    };
    text = trimmed(text);
    ReadDeclaration d;
    if (text.empty()) return d;
    const std::string_view form = "read 应为“anyone: 理由”、“administrator: 理由”或“right: 界面 0x十六位动作编号/权限类型; ...”：";
    for (const auto& [prefix, kind] : {std::pair{std::string_view("anyone:"), Kind::Anyone},
                                       std::pair{std::string_view("administrator:"), Kind::Administrator}})
        if (text.starts_with(prefix)) {
            d.reason = std::string(trimmed(text.substr(prefix.size())));
            if (d.reason.empty()) throw DataError(std::string(form) + std::string(text));
            d.kind = kind;
            return d;
        }
    if (!text.starts_with("right:")) throw DataError(std::string(form) + std::string(text));
    // 6 is the length of "right:".
    std::string_view rest = text.substr(6);
    while (true) {
        const auto semicolon = rest.find(';');
        // After a trailing ";" one more, empty entry is read and refused, because it has no
        // screen.
        const std::string_view entry = trimmed(rest.substr(0, semicolon));
        // "<screen> 0x<16 hex digits>/<permit type>"
        const auto blank = entry.find_last_of(' ');
        const std::string_view screen = blank == std::string_view::npos ? std::string_view() : trimmed(entry.substr(0, blank));
        const std::string_view id = blank == std::string_view::npos ? entry : entry.substr(blank + 1);
        const auto slash = id.find('/');
        const std::string_view hex = id.substr(0, slash);
        const std::string_view permit = slash == std::string_view::npos ? std::string_view() : id.substr(slash + 1);
        // 18 is the two characters of "0x" plus 16 digits, so shorter numbers need leading zeros.
        const bool hexOk = hex.size() == 18 && hex.starts_with("0x") &&
                           std::all_of(hex.begin() + 2, hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        // The order of the tests matters: std::stoi runs once the text is known to be one or two
        // digits, so it can neither throw nor overflow. "62" passes, "63" does not.
        const bool permitOk = !permit.empty() && permit.size() <= 2 &&
                              std::all_of(permit.begin(), permit.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                              std::stoi(std::string(permit)) <= 62;
        if (screen.empty() || !hexOk || !permitOk) throw DataError(std::string(form) + std::string(entry));
        // Sixteen hex digits can exceed the signed range, so they are read as unsigned and then
        // converted: ffffffffffffffff becomes -1. A signed parse would throw there.
        d.rights.push_back({.screen = std::string(screen),
                            .action = static_cast<std::int64_t>(std::stoull(std::string(hex.substr(2)), nullptr, 16)),
                            .permit = std::stoi(std::string(permit))});
        if (semicolon == std::string_view::npos) break;
        rest = rest.substr(semicolon + 1);
    }
    d.kind = Kind::Rights;
    return d;
}

// Accepts 1 to 63 ASCII characters: a letter or underscore first, then also digits and "$". Names
// that pass can stand unquoted in SQL, without blanks, quotes or punctuation.
bool isPlainIdentifier(std::string_view name) noexcept {
    if (name.empty() || name.size() > 63) return false;
    // Written out instead of using the C library, whose answer can depend on the locale.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '$'; });
}

// Expects at least one field, which the loader tests first. A field ID and a field NAME with
// source NM on table T give "SELECT ID, NM AS NAME FROM T WHERE {WHERE}".
std::string tableStatement(const std::string& table, const std::vector<SchemaField>& fields) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        if (i) sql += ", ";
        // The alias makes the result column carry the field's name, by which the rows are read
        // later.
        sql += equalsNoCase(f.source, f.field.name) ? f.source : f.source + " AS " + f.field.name;
    }
    return sql + " FROM " + table + " WHERE {WHERE}";
}

bool SchemaDataset::isHidden(std::string_view column) const noexcept {
    for (const auto& h : hiddenFields)
        if (equalsNoCase(h, column)) return true;
    return false;
}

// Copies the plain fields in declared order and leaves the source and the given bits behind.
std::vector<Field> SchemaDataset::datasetFields() const {
    std::vector<Field> out;
    out.reserve(fields.size());
    for (const auto& f : fields) out.push_back(f.field);
    return out;
}

const SchemaField* SchemaDataset::findField(std::string_view name) const noexcept {
    for (const auto& f : fields)
        if (equalsNoCase(f.field.name, name)) return &f;
    return nullptr;
}

// Takes either the field's name or its source. The dataset's own fields come first, so they win
// over a condition column that answers to the same name.
const SchemaField* SchemaDataset::findConditionColumn(std::string_view name) const noexcept {
    for (const auto* list : {&fields, &conditionColumns})
        for (const auto& f : *list)
            if (equalsNoCase(f.field.name, name) || equalsNoCase(f.source, name)) return &f;
    return nullptr;
}

const SchemaParam* SchemaDataset::findParam(std::string_view name) const noexcept { return findByName(params, name); }

const FieldDomain* SchemaDataset::findDomain(std::string_view field) const noexcept { return findColumn(domains, field); }

const RuleKey* SchemaDataset::findRuleKey(std::string_view field) const noexcept { return findColumn(ruleKeys, field); }

const RowShop* SchemaDataset::findRowShop(std::string_view field) const noexcept { return findColumn(rowShops, field); }

// NULL passes, since whether a value is required is a separate matter. Other values must equal one
// from the list.
bool FieldDomain::admits(const Value& value) const {
    if (value.isNull()) return true;
    for (const auto& v : values) {
        const auto order = compareValues(value, Value(v));
        // If the two can be ordered, equality decides, even where their spelling differs;
        // otherwise the texts are compared.
        if (order ? *order == 0 : value.asString() == v) return true;
    }
    return false;
}

std::string FieldDomain::refusal(const Value& value) const {
    return "字段" + field + "的值" + value.asString() + "不在允许的取值（" + valueList() + "）之内！";
}

std::string FieldDomain::valueList() const {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : "、") + v;
    return out;
}

// Puts the condition in place of {WHERE}. An empty statement means that the fields were not known
// when the dataset was loaded.
std::string SchemaDataset::selectSql(std::string_view where) const {
    if (statement.empty()) throw DataError("数据集 " + name + " 的字段尚未由数据库描述");
    const auto at = statement.find("{WHERE}");
    if (at == std::string::npos) {
        // A condition that has no place in the statement is refused; dropping it would return more
        // rows than asked for.
        if (!where.empty()) throw DataError("数据集 " + name + " 不接受查询条件");
        return statement;
    }
    std::string out = statement;
    // The brackets keep an OR in the condition from combining with the text around it: "A=1 or
    // B=2" after "X=3 and" must stay one unit. (1=1) keeps the statement valid when there is no
    // condition. 7 is the length of {WHERE}.
    out.replace(at, 7, where.empty() ? std::string("(1=1)") : "(" + std::string(where) + ")");
    return out;
}

const SchemaParam* SchemaCommand::findParam(std::string_view name) const noexcept { return findByName(params, name); }

// A procedure P with parameters A and B gives "EXECUTE PROCEDURE P(:A, :B)". The arguments go by
// position, so the declared order has to be the procedure's own. Without parameters the brackets
// are left out.
std::string SchemaCommand::sql() const {
    if (kind == CommandKind::Sql) return text;
    std::string out = "EXECUTE PROCEDURE " + text;
    if (!params.empty()) {
        out += '(';
        for (std::size_t i = 0; i < params.size(); ++i) out += (i ? ", :" : ":") + params[i].name;
        out += ')';
    }
    return out;
}

const SchemaDataset* Schema::findDataset(std::string_view name) const noexcept { return findByName(datasets_, name); }
const SchemaCommand* Schema::findCommand(std::string_view name) const noexcept { return findByName(commands_, name); }

// For callers that cannot go on without the dataset: it throws where findDataset returns null.
const SchemaDataset& Schema::dataset(std::string_view name) const {
    if (const auto* d = findDataset(name)) return *d;
    throw DataError("找不到数据集：" + std::string(name));
}

const SchemaCommand& Schema::command(std::string_view name) const {
    if (const auto* c = findCommand(name)) return *c;
    throw DataError("找不到命令：" + std::string(name));
}

// Builds a complete schema or throws. origin serves the messages alone. The text need not outlive
// the call, because the document works on a copy and the results are strings.
Schema Schema::load(std::string_view xml, std::string_view origin) {
    Loader loader(origin);
    pugi::xml_document doc;
    auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        loader.fail("", std::string("XML 无法解析（位置 ") + std::to_string(parsed.offset) + "）：" + parsed.description());
    auto root = doc.child("schema");
    if (!root) loader.fail("", "根元素应为 <schema>");
    Schema s;
    s.service_ = root.attribute("service").as_string();
    if (s.service_.empty()) loader.fail("", "<schema> 缺少 service");
    for (auto n : root.children()) {
        const std::string tag = n.name();
        if (tag == "dataset") {
            // Parsed before the test for duplicates, so a fault inside the element is reported
            // first.
            SchemaDataset d = loader.dataset(n);
            if (s.findDataset(d.name)) loader.fail("", "数据集重复：" + d.name);
            s.datasets_.push_back(std::move(d));
        } else if (tag == "command") {
            SchemaCommand c = loader.command(n);
            if (s.findCommand(c.name)) loader.fail("", "命令重复：" + c.name);
            s.commands_.push_back(std::move(c));
        } else if (tag == "relationship") {
            // Gets the datasets collected so far, which is why the order of elements matters here
            // and not for the declarations below.
            s.relationships_.push_back(loader.relationship(n, s.datasets_));
        } else if (tag == "domain") {
            addOnce(loader, s.domains_, loader.domain(n), "值域重复");
        } else if (tag == "rule-key") {
            addOnce(loader, s.ruleKeys_, loader.ruleKey(n), "规则键重复");
        } else if (tag == "column-rule") {
            addOnce(loader, s.columnRules_, loader.columnRule(n), "字段规则重复");
        } else if (tag == "row-shop") {
            addOnce(loader, s.rowShops_, loader.rowShop(n), "行门店重复");
        } else if (n.type() == pugi::node_element) {
            loader.fail("", "未知的元素 <" + tag + ">");
        }
    }
    // Done after the loop, so a declaration may stand before or after the datasets it concerns.
    // Column rules are not handed to datasets and stay with the schema.
    s.admitDomains(s.domains_);
    s.admitRuleKeys(s.ruleKeys_);
    s.admitRowShops(s.rowShops_);
    return s;
}

const FieldDomain* Schema::findDomain(std::string_view table, std::string_view field) const noexcept {
    for (const auto& d : domains_)
        if (equalsNoCase(d.table, table) && equalsNoCase(d.field, field)) return &d;
    return nullptr;
}

void Schema::admitDomains(const std::vector<FieldDomain>& domains) { admitColumns(datasets_, &SchemaDataset::domains, domains); }

void Schema::admitRuleKeys(const std::vector<RuleKey>& keys) { admitColumns(datasets_, &SchemaDataset::ruleKeys, keys); }

void Schema::admitRowShops(const std::vector<RowShop>& shops) { admitColumns(datasets_, &SchemaDataset::rowShops, shops); }

// Returns a copy with other datasets and leaves this schema as it was. The new datasets are taken
// as given: declarations are not admitted to them again, so they must bring their own.
Schema Schema::withDatasets(std::vector<SchemaDataset> datasets) const {
    Schema s = *this;
    s.datasets_ = std::move(datasets);
    for (const auto& r : s.relationships_) {
        auto check = [&](const std::string& ds, const std::vector<std::string>& fields) {
            // Throws if the new list lacks a dataset that a relationship names, so a missing
            // dataset is caught along with a missing field.
            const SchemaDataset& d = s.dataset(ds);
            for (const auto& f : fields)
                if (!d.findField(f))
                    throw DataError("服务 " + s.service_ + " 的关系 " + r.name + "：数据集 " + ds + " 没有字段 " + f);
        };
        check(r.master, r.masterFields);
        check(r.detail, r.detailFields);
    }
    return s;
}

// Adds the resources one by one in their order, so the first fault ends the construction.
SchemaSet::SchemaSet(std::span<const SchemaResource> resources) {
    for (const auto& r : resources)
        add(Schema::load(std::string_view(reinterpret_cast<const char*>(r.data), r.size), r.file));
}

// Every check comes before the schema is stored, so a refused schema leaves the set as it was.
void SchemaSet::add(Schema schema) {
    if (find(schema.service())) throw DataError("服务 " + schema.service() + " 的架构重复");
    // Compares each declaration of the new schema with each one of an existing schema. Duplicates
    // inside one schema were already refused while loading.
    const auto once = [&](const auto& mine, const auto& theirs, const char* what, const std::string& other) {
        for (const auto& m : mine)
            for (const auto& t : theirs)
                if (equalsNoCase(m.table, t.table) && equalsNoCase(m.field, t.field))
                    throw DataError(std::string(what) + " " + m.table + "." + m.field + " 在服务 " + other + " 与 " +
                                    schema.service() + " 的架构中重复声明");
    };
    for (const auto& s : schemas_) {
        once(schema.domains(), s.domains(), "值域", s.service());
        once(schema.ruleKeys(), s.ruleKeys(), "规则键", s.service());
        once(schema.columnRules(), s.columnRules(), "字段规则", s.service());
        once(schema.rowShops(), s.rowShops(), "行门店", s.service());
    }
    schemas_.push_back(std::move(schema));
    // every domain and rule key of the set, to every schema's datasets (the new one's to the others,
    // theirs to it)
    for (const auto& from : schemas_)
        for (auto& to : schemas_) {
            // The pairs include a schema with itself and those that were joined earlier. That is
            // harmless, because admitColumns passes over what a dataset already has.
            to.admitDomains(from.domains());
            to.admitRuleKeys(from.ruleKeys());
            to.admitRowShops(from.rowShops());
        }
}

// The result points into the set, so it should not be kept across a call to add.
const Schema* SchemaSet::find(std::string_view service) const noexcept {
    for (const auto& s : schemas_)
        if (equalsNoCase(s.service(), service)) return &s;
    return nullptr;
}

const Schema& SchemaSet::of(std::string_view service) const {
    if (const auto* s = find(service)) return *s;
    throw DataError("找不到服务 " + std::string(service) + " 的架构");
}

} // namespace zembra::data
