#pragma once

#include <zembra/data/field.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::data {

// Who may read a dataset or a report by its name (read="..." in a schema file, docs/schemas.md):
// nobody declared it, or it is declared the administrator's with the reason (his alone either way),
// anyone with the reason given, or a user who holds one of the screen rights listed.
struct ReadRight {
    std::string screen;       // the screen's caption, for the refusal
    std::int64_t action = 0;  // the screen's action id
    int permit = 0;           // the permit type (0 使用, 4 打印, 5 打印预览, ...)
};
struct ReadDeclaration {
    enum class Kind : std::uint8_t { Undeclared, Administrator, Anyone, Rights };
    Kind kind = Kind::Undeclared;
    std::vector<ReadRight> rights;
    std::string reason;  // anyone's, the administrator's

    bool declared() const noexcept { return kind != Kind::Undeclared; }
    // "anyone: <reason>", "administrator: <reason>" or "right: <screen> 0x<16 hex digits>/<permit
    // type>[; <screen> 0x.../<n> ...]"; empty text: undeclared. Anything else throws DataError with
    // what is wrong.
    static ReadDeclaration parse(std::string_view text);
};

// A named value for a statement: a dataset's or a command's parameter.
struct SchemaParam {
    std::string name;
    FieldType type = FieldType::String;
    std::uint32_t size = 0;
    int scale = 0;
    // What a caller's value names, checked before the statement runs: "storehouse" (one he may use),
    // "shop" (one he may act for), "partner" (one he may use), "account" (by its id, an account of
    // one of his shops; by its code, the account of every shop's chart, nothing to check), "bill" (a
    // bill he may read), "billdetail" (a bill's line, read as its bill); "harmless" where the file
    // says why it needs no check (the reason after "harmless:" is not kept); empty: not declared.
    std::string scope;
};

// A field of a schema dataset and the SQL expression that gives it in the statement ("A.ID_";
// the field's name when the schema says nothing else). Conditions use the expression.
struct SchemaField {
    // What the schema file states of the field; the rest comes from the database's description.
    enum Given : std::uint8_t {
        GivenType = 1,
        GivenKey = 2,
        GivenRequired = 4,
        GivenReadOnly = 8,
        GivenInDelta = 16,
        GivenSource = 32,
    };
    Field field;
    std::string source;
    std::uint8_t given = 0;
};

// The closed set of values a column of a table takes (<domain table="BILLDETAIL" field="INOUT"
// values="-2;-1;0;1;2"/>): every dataset that writes the table refuses a new or changed value
// outside it. NULL stays allowed (a field that must have a value says so with `required`).
struct FieldDomain {
    std::string table;
    std::string field;
    std::vector<std::string> values;

    // True for NULL and for a value equal to one of `values` (numbers by value: 1, 1.0 and "1").
    bool admits(const Value& value) const;
    // "-2、-1、0、1、2"
    std::string valueList() const;
    // "字段INOUT的值-3不在允许的取值（-2、-1、0、1、2）之内！"
    std::string refusal(const Value& value) const;
};

// A column that rules or posting look rows up by or branch on (<rule-key table="BILLTYPE"
// field="CODE_" reason="..."/>): an update that changes it is refused as a key's change is
// ("字段CODE_是关键字段，不能修改！"), so that a rule keyed on it cannot be moved onto another row.
// A new row takes any value.
struct RuleKey {
    std::string table;
    std::string field;
    std::string reason;
};

// The shop a row of a table belongs to (<row-shop table="STOREHOUSE" field="SHOP_ID"/>): every
// generic write of a dataset of the table binds each row, as stored and as saved, to the shops its
// writer may act for (docs/rights.md, Who writes a shop's records). `through` gives the shop by the
// row the field names (<row-shop table="EMPLOYEES" field="DEPARTMENT_ID" through="DEPARTMENT.SHOP_ID"/>:
// an employee is of his department's shop). A column whose shop another rule keeps names that rule
// (rule="..."), and the generic binding leaves the column to it.
struct RowShop {
    std::string table;
    std::string field;
    std::string throughTable;  // empty: the field holds the shop itself
    std::string throughField;
    std::string rule;          // empty: bound by the generic writes

    bool bound() const noexcept { return rule.empty(); }
};

// The rule a save applies to a column that posting or a check reads, or why it needs none
// (<column-rule table="BILLDETAIL" field="GOODSRATE" rule="..."/>), for a column without a domain:
// the list a walk of the posting procedures holds their columns against.
struct ColumnRule {
    std::string table;
    std::string field;
    std::string rule;
};

// What every non-integer number of a dataset or a report is, each column by its name (docs/schemas.md,
// The kind of every number): a quantity, sale money, a cost (withheld from a user who may not see
// cost), the money of a bill (withheld in a row whose bill type's money is a purchase price or a
// cost), an account's figure (withheld in a row of an account whose figures hold a cost), or harmless
// with its reason. A column names a field or a condition column.
struct NumberKinds {
    std::vector<std::string> quantity;     // quantity="QTY;HELPQTY"
    std::vector<std::string> saleMoney;    // sale-money="PRICE;TOTALMONEY"
    std::vector<std::string> cost;         // cost="COSTPRICE;COSTSUM"
    std::vector<std::string> billMoney;    // bill-money="PRICE;TOTALMONEY", the bill type in `billType`
    std::string billType;                  // bill-type="BILLTYPE_ID"
    std::vector<std::string> accountMoney; // account-money="DEBIT;CREDIT", the account in `accountOf`
    std::string accountOf;                 // account-of="ID_": the account's id, or its code in a text column
    std::vector<std::string> payable;      // payable="PAY;REMAIN": a supplier's payable and what is worked out from it
    std::vector<std::string> harmless;     // harmless="DISCRATE: a rate, no money; ...", the reasons in the file

    // The kinds that list the column ("quantity", "sale-money", "cost", "bill-money",
    // "account-money", "payable", "harmless"), in that order; empty: unclassified.
    std::vector<const char*> kindsOf(std::string_view column) const;
    bool withholds() const noexcept { return !cost.empty() || !billMoney.empty() || !accountMoney.empty() || !payable.empty(); }
};

// Sets one kind of `kinds` from its declaration's text: "quantity", "sale-money", "cost",
// "bill-money", "account-money", "payable" take a list of columns ("QTY;HELPQTY" or "QTY,HELPQTY"), "bill-type"
// and "account-of" one column. False for any other key; a list that names nothing or a name that is
// not a plain identifier throws DataError.
bool setNumberKind(NumberKinds& kinds, std::string_view key, std::string_view value);
// Throws DataError for bill-money without bill-type, account-money without account-of, or either
// the other way round.
void checkNumberKinds(const NumberKinds& kinds);

// A dataset of a service's schema: its statement with the place where conditions go ({WHERE}),
// its parameters and its fields. As loaded from a file, `fields` holds what the file declares;
// describeSchema (fill.hpp) completes them from the database's description of the table or
// statement.
struct SchemaDataset : NumberKinds {
    std::string name;
    // The table that deltas of this dataset change; empty for a dataset that is only read.
    std::string table;
    // The statement; "{WHERE}" stands where conditions go and becomes "(1=1)" without any. Made
    // from the table and the fields when the file gives no <sql>.
    std::string statement;
    bool ownStatement = false;  // the file gave the statement
    std::vector<SchemaParam> params;
    std::vector<SchemaField> fields;
    // Columns that conditions may name but the dataset does not return.
    std::vector<SchemaField> conditionColumns;
    // The key fields the dataset names (key="ID_"), and the columns it never returns.
    std::vector<std::string> keyFields;
    std::vector<std::string> hiddenFields;
    // The field or condition column that gives a row's shop (shop="B_SRCSHOP_ID"): a service that
    // serves only the session's shop adds a condition on it; empty when the rows are no shop's.
    std::string shop;
    // Who may read the dataset by its name through the generic reads (read="...").
    ReadDeclaration read;
    // The fields or condition columns whose rows bind to the reader (partner="...",
    // storehouse="..."): a row naming a partner he may not use or a storehouse he may not use is
    // left out of a read by name.
    std::vector<std::string> partnerColumns;
    std::vector<std::string> storehouseColumns;
    // The domains and rule keys of the table's columns, wherever in the schema set they are declared.
    std::vector<FieldDomain> domains;
    std::vector<RuleKey> ruleKeys;
    std::vector<RowShop> rowShops;
    bool described = false;  // fields completed from the database

    bool isHidden(std::string_view column) const noexcept;

    bool acceptsWhere() const noexcept { return statement.find("{WHERE}") != std::string::npos; }
    std::vector<Field> datasetFields() const;
    const SchemaField* findField(std::string_view name) const noexcept;
    // A field or condition column by its name or its source expression (any case).
    const SchemaField* findConditionColumn(std::string_view name) const noexcept;
    const SchemaParam* findParam(std::string_view name) const noexcept;
    const FieldDomain* findDomain(std::string_view field) const noexcept;
    const RuleKey* findRuleKey(std::string_view field) const noexcept;
    const RowShop* findRowShop(std::string_view field) const noexcept;
    // The statement with "{WHERE}" replaced by `where` (or "(1=1)" when empty).
    std::string selectSql(std::string_view where = {}) const;
};

enum class CommandKind : std::uint8_t { Sql, Procedure };

// A command of a service's schema: a SQL text with ":name" parameters, or a stored procedure.
struct SchemaCommand {
    std::string name;
    CommandKind kind = CommandKind::Sql;
    std::string text;       // the SQL, or the procedure's name
    std::vector<SchemaParam> params;

    const SchemaParam* findParam(std::string_view name) const noexcept;
    // The statement to prepare: the SQL as written, or "EXECUTE PROCEDURE NAME(:A, :B)".
    std::string sql() const;
};

// A master/detail link between two datasets of a schema.
struct SchemaRelationship {
    std::string name;
    std::string master;
    std::vector<std::string> masterFields;
    std::string detail;
    std::vector<std::string> detailFields;
};

// The datasets and commands of one service. Names are matched without regard to ASCII case; a
// name that the schema does not know is refused with a clear error, so that only what the schema
// declares ever reaches SQL.
class Schema {
public:
    const std::string& service() const noexcept { return service_; }
    const std::vector<SchemaDataset>& datasets() const noexcept { return datasets_; }
    const std::vector<SchemaCommand>& commands() const noexcept { return commands_; }
    const std::vector<SchemaRelationship>& relationships() const noexcept { return relationships_; }
    // The domains this file declares (each also given to its datasets that write the table).
    const std::vector<FieldDomain>& domains() const noexcept { return domains_; }
    const FieldDomain* findDomain(std::string_view table, std::string_view field) const noexcept;
    // The rule keys and column rules this file declares (rule keys also given to the datasets).
    const std::vector<RuleKey>& ruleKeys() const noexcept { return ruleKeys_; }
    const std::vector<ColumnRule>& columnRules() const noexcept { return columnRules_; }
    // The row shops this file declares (also given to the datasets that write their tables).
    const std::vector<RowShop>& rowShops() const noexcept { return rowShops_; }

    const SchemaDataset* findDataset(std::string_view name) const noexcept;
    const SchemaCommand* findCommand(std::string_view name) const noexcept;
    // Throw DataError "找不到数据集：NAME" / "找不到命令：NAME".
    const SchemaDataset& dataset(std::string_view name) const;
    const SchemaCommand& command(std::string_view name) const;

    // Reads and checks a schema file's text. `origin` names the file in error messages.
    static Schema load(std::string_view xml, std::string_view origin);
    // This schema with its datasets replaced (by their descriptions); checks the relationships'
    // fields against them.
    Schema withDatasets(std::vector<SchemaDataset> datasets) const;
    // Gives each dataset that writes a domain's (a rule key's) table that domain (rule key), once.
    void admitDomains(const std::vector<FieldDomain>& domains);
    void admitRuleKeys(const std::vector<RuleKey>& keys);
    void admitRowShops(const std::vector<RowShop>& shops);

private:
    std::string service_;
    std::vector<SchemaDataset> datasets_;
    std::vector<SchemaCommand> commands_;
    std::vector<SchemaRelationship> relationships_;
    std::vector<FieldDomain> domains_;
    std::vector<RuleKey> ruleKeys_;
    std::vector<ColumnRule> columnRules_;
    std::vector<RowShop> rowShops_;
};

// A schema file compiled into the program (see zembra_add_schemas in platform/data).
struct SchemaResource {
    const char* file;
    const unsigned char* data;
    std::size_t size;
};

// The schemas of several services, loaded from compiled-in files. A domain, a rule key or a row shop declared
// in any of them reaches every dataset of every schema of the set that writes its table, so that a
// column's values are declared once for all the services that save it; a column is declared once
// in the set, a domain, a rule key, a column rule and a row shop each.
class SchemaSet {
public:
    SchemaSet() = default;
    explicit SchemaSet(std::span<const SchemaResource> resources);
    void add(Schema schema);
    // Throws DataError when no schema of that service was loaded.
    const Schema& of(std::string_view service) const;
    const Schema* find(std::string_view service) const noexcept;
    const std::vector<Schema>& schemas() const noexcept { return schemas_; }

private:
    std::vector<Schema> schemas_;
};

// The statement a table dataset reads: its fields' sources from the table, with "{WHERE}".
std::string tableStatement(const std::string& table, const std::vector<SchemaField>& fields);

// True for a plain SQL identifier: a letter or "_", then letters, digits, "_" or "$".
bool isPlainIdentifier(std::string_view name) noexcept;

} // namespace zembra::data

// Declares the function that zembra_add_schemas(... FUNCTION name ...) generates.
#define ZEMBRA_DECLARE_SCHEMAS(name) std::span<const ::zembra::data::SchemaResource> name()
