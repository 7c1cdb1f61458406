// TkvSuperService: the base of the server's data services. It refuses calls without a logged-in
// session, binds each call to the caller's session object and account set, writes the activation
// log line, takes the call's connection from the account set's pool, stamps CD_/MD_ into deltas,
// keeps the transaction rules, hands out record ids and writes id lists into work tables. It also
// serves the fourteen DataAbstractService operations on the service's schema.
#pragma once

#include "kv/app/ChangeNotice.hpp"
#include "kv/app/ServerDataModule.hpp"
#include "kv/server/ServerLocks.hpp"
#include "kv/server/SessionObjectList.hpp"

#include "kvLibrary.hpp"

#include "zembra/data/business_processor.hpp"
#include "zembra/data/connection_pool.hpp"
#include "zembra/data/fill.hpp"
#include "zembra/data/schema.hpp"
#include "zembra/data/stream.hpp"
#include "zembra/data/where.hpp"
#include "zembra/fb/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::app {

// The remote error of an operation that this version of the server does not serve.
inline constexpr const char* kNotAvailableClass = "ENotAvailable";

class TkvSuperService : public virtual ::kvLibrary::IDataAbstractService,
                        public zembra::remoting::ICallGate,
                        public zembra::data::AnswerMask {
public:
    TkvSuperService(TServerDataModule& module, std::string serviceName);
    ~TkvSuperService() override;

    // --- the call's life (the class factory calls these around every call) ---
    // Binds the call to the caller's session object; none: the session-not-found error, before
    // any work and before the log line. A user barred since his login is refused and his session
    // ends (RefuseBarredUser). Then writes the activation line.
    void Activate();
    // Ends the call: a transaction still open is rolled back, the connection goes back to its
    // pool, the call's temporary id rows are deleted. Never throws.
    void Deactivate() noexcept;

    const std::string& GetServiceName() const { return serviceName_; }

    // --- DataAbstractService ---
    // The generic writes (UpdateData, ExecuteCommand(Ex)) are the administrator's: a service whose
    // screens write a dataset or run a command this way overrides them, checks the right that
    // governs each dataset or command, and hands what it allows to ApplyDeltas or RunCommand.
    std::string GetSchema(const std::string& aFilter) override;
    zembra::remoting::Binary GetData(const std::optional<::kvLibrary::StringArray>& aTableNameArray,
                                     const std::optional<::kvLibrary::TableRequestInfoArray>& aTableRequestInfoArray) override;
    zembra::remoting::Binary UpdateData(const zembra::remoting::Binary& aDelta) override;
    std::int32_t ExecuteCommand(const std::string& aCommandName,
                                const std::optional<::kvLibrary::DataParameterArray>& aParameterArray) override;
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                                  std::optional<::kvLibrary::DataParameterArray>& aOutputParameters) override;
    std::string GetTableSchema(const std::optional<::kvLibrary::StringArray>& aTableNameArray) override;
    std::string GetCommandSchema(const std::optional<::kvLibrary::StringArray>& aCommandNameArray) override;
    zembra::remoting::Binary SQLGetData(const std::string& aSQLText, const bool& aIncludeSchema,
                                        const std::int32_t& aMaxRecords) override;
    zembra::remoting::Binary SQLGetDataEx(const std::string& aSQLText, const bool& aIncludeSchema,
                                          const std::int32_t& aMaxRecords, const std::string& aDynamicWhereXML) override;
    std::int32_t SQLExecuteCommand(const std::string& aSQLText) override;
    std::int32_t SQLExecuteCommandEx(const std::string& aSQLText, const std::string& aDynamicWhereXML) override;
    std::string GetDatasetScripts(const std::string& DatasetNames) override;
    void RegisterForDataChangeNotification(const std::string& aTableName) override;
    void UnregisterForDataChangeNotification(const std::string& aTableName) override;

    // --- what descendants use ---
    kv::server::TkvSessionObject& SessionObject() const;
    // The service's schema described by the session's account set (first use per account set
    // describes it on the call's connection); held until the call ends.
    const zembra::data::Schema& Schema();
    TServerDataModule& Module() const { return module_; }

    // The call's connection, taken from the pool of the session's account set on first use.
    zembra::fb::Attachment& Connection();
    std::string ConnectionName() const;
    // The server locks of the caller's account set: saves, postings and numbering of one account
    // set wait for each other, never for another account set's. The name is matched without regard
    // to case or surrounding blanks, as logins match it.
    kv::server::LockScope AccountSetLocks() const;
    bool InTransaction() const { return transaction_.has_value() && transaction_->active(); }
    // The open transaction of the call's connection; throws std::logic_error when none is open.
    zembra::fb::Transaction& Transaction();

    // Begins a transaction when the connection has none; commits and rolls back only the one it
    // began itself, so that a caller that began one keeps control of it. Destroyed without
    // Commit, it rolls back what it began.
    //
    // A call that only reads asks for `ReadOnly`: a read-only snapshot, whose end writes nothing to
    // the database, where ending a read-write one waits for the disk even when it changed nothing
    // (some milliseconds a call). Only for statements that surely write nothing: a table's select,
    // not a procedure that may fill a work table.
    enum class Access { ReadWrite, ReadOnly };
    class TransactionScope {
    public:
        explicit TransactionScope(TkvSuperService& service, Access access = Access::ReadWrite);
        ~TransactionScope();
        TransactionScope(const TransactionScope&) = delete;
        TransactionScope& operator=(const TransactionScope&) = delete;
        zembra::fb::Transaction& Transaction() { return service_.Transaction(); }
        bool Began() const { return began_; }
        void Commit();
        void Rollback() noexcept;

    private:
        TkvSuperService& service_;
        bool began_ = false;
        bool done_ = false;
    };

    // While it lives, the call's statements run on the account set's round connection
    // (TServerDataModule::AcquireRoundConnection) instead of the call's own: a posting round makes
    // its transaction there. Taken with no transaction open; at its end a transaction it left open
    // is rolled back, the round connection goes back, and the call's own connection (if it had one)
    // is the call's again.
    class RoundConnectionScope {
    public:
        explicit RoundConnectionScope(TkvSuperService& service);
        ~RoundConnectionScope();
        RoundConnectionScope(const RoundConnectionScope&) = delete;
        RoundConnectionScope& operator=(const RoundConnectionScope&) = delete;

    private:
        void Restore() noexcept;
        TkvSuperService& service_;
        std::optional<zembra::data::Lease> callLease_;
        TCallWatchdog::Watch callWatch_;
    };

    // Record ids from GEN_KESTREL_ID: one, or a block of `count` whose first is returned.
    std::int64_t GetId();
    std::int64_t GetIdBlock(std::int32_t count);
    std::int64_t GetGeneratorIds(const std::string& generatorName, std::int32_t count);

    // Goods ids ("1;2;3", "~" ignored) into TMPGOODSIDS through P_INSERTTMPGOODSIDS, 500 per call;
    // returns the new list id that keys the rows. The rows are deleted when the call ends.
    std::int64_t InsertTmpGoodsIds(const std::string& idText);
    // Ids into SELECTEDIDS as ";"-separated "~id~" texts of about 15,000 characters per row;
    // returns the new list id. An empty text writes nothing. The rows are deleted when the call ends.
    std::int64_t InsertSelectedIds(const std::string& idText);

    static std::string RemoveTilde(std::string_view text);
    static const zembra::data::SchemaParam* FindSessionIdParam(const zembra::data::SchemaCommand& command);
    static const zembra::data::SchemaParam* FindShopIdParam(const zembra::data::SchemaCommand& command);

    // A log line for the main window.
    void LogIt(const std::string& text) const;

    // Sets MD_ of inserted and updated rows and CD_ of inserted rows to now, where the delta has them.
    virtual void StampDeltaTimes(std::vector<zembra::data::Delta>& deltas);
    static void StampChange(zembra::data::Delta& delta, zembra::data::DeltaChange& change);
    // A business processor of a schema dataset that stamps the times of each change it writes.
    zembra::data::BusinessProcessor MakeBusinessProcessor(const zembra::data::SchemaDataset& dataset) const;

    // Raises the "not available in this version" remote error for an operation.
    [[noreturn]] static void RaiseNotAvailable(std::string_view service, std::string_view operation);

    // How many names, ids or entries one request may carry where each costs the server work of its
    // own; more are refused with "请求中的<what>太多：<n> 个，最多 <max> 个".
    static constexpr std::size_t kMaxNamesPerRequest = 64;
    static constexpr std::size_t kMaxIdsPerRequest = 10000;
    static constexpr std::int32_t kMaxIdBlock = 100000;
    static constexpr std::size_t kMaxIdsInList = 200000;  // an id list as text (a whole catalogue chosen)
    static void CheckRequestCount(std::size_t count, std::size_t max, std::string_view what);

    // Whether the session's user holds permit type `permitType` of the screen `actionId` (bit n of
    // the PERMITFLAGS of the user's PERMIT row); the administrator holds every one.
    bool HasPermit(std::int64_t actionId, int permitType);
    // The shops whose data the session's user may see: the session's (2 when it has none) first,
    // then the others MayActForShop grants (the same database rule).
    std::vector<std::int64_t> ShopsOfUser();
    // Whether the session's user may act for `shop`: the session's (2 when it has none), one of his
    // PERMIT_SHOP rows, any for the administrator (the database's F_USER_MAY_ACT_FOR_SHOP, which the
    // storehouse rule F_USER_MAY_USE_STOREHOUSE stands on). Each caller refuses in its own words.
    bool MayActForShop(std::int64_t shop);
    // A shop an operation names: returned when the user may see it, else "您没有查看该门店数据的权限！".
    std::int64_t CheckShopOfCall(std::int64_t shop);
    // The session's shop: the main shop 2 for a session of none.
    std::int64_t SessionShop();
    // The shop a read asks for: `asked` above 0 when the user may see it (CheckShopOfCall), else
    // (0 or less: none asked) the session's.
    std::int64_t AskedShop(std::int64_t asked);
    // The rows of `shop` by the column that names each row's shop: a row of no shop (NULL or 0) is
    // the main shop 2's, in every read as in the gate (an account, a balance, a bill of none).
    static zembra::data::WhereExpr RowsOfShop(const std::string& column, std::int64_t shop);

    // --- the call gate (zembra::remoting::ICallGate): what the contract declares of each operation's
    // arguments (scope="storehouse", "shop", "partner", "bill", "account") is checked here before the operation runs,
    // for every user but the administrator; 0 or a negative id names none (or any: the operation
    // decides, as the stock limits' shop as a whole) and passes. A storehouse must be of a shop the
    // user may act for ("仓库“%s”属于门店“%s”，您没有该门店的权限！"), a shop one of them
    // (CheckShopOfCall), a partner one the user
    // may use while the session's shop limits partners to the user's classes or the user to his own
    // ("您没有使用往来单位"%s"的权限！"). The cost the contract declares withheld is emptied in the
    // answer of a user who may not see cost (MayViewCost).
    void checkScope(zembra::remoting::Scope scope, std::int64_t id) override;
    // An account an argument names (scope="account", Account or AccountRows), by its id or its code:
    // checkAccount, one figure where the answer is one value.
    void checkScope(zembra::remoting::Scope scope, std::string_view code) override;
    // A bill argument (scope="bill") is one the user may read: CheckBillOfCall; one declared
    // scope="billshop" one of his shops, whatever its screen (CheckBillShopOfCall); a line
    // (scope="billdetail") is read as its bill. The bill services keep that rule and hand it in at
    // start-up: `screen` false asks the bill's shop alone.
    using BillReadRule = void (*)(TkvSuperService& service, std::int64_t billId, bool screen);
    static void SetBillReadRule(BillReadRule rule);
    // Who pays suppliers, besides a user who may see cost: the finance service hands in its rule at
    // start-up (one who may open a screen that settles purchases, the rule its open-bills list asks).
    // Until it does nobody else does.
    using SupplierPayerRule = bool (*)(TkvSuperService& service);
    static void SetSupplierPayerRule(SupplierPayerRule rule);
    bool mayViewCost() override { return MayViewCost(); }
    // An account a call names, by its id or its code. An id must be an account of a shop the user may
    // act for (CheckShopOfCall; an id of no account passes, nothing of it to hand out). With
    // `oneFigure` (the answer is a single value of the account, which cannot say withheld), an
    // account whose figures are withheld from the user (F_ACCOUNT_MONEYVISIBLE: the stock 1243…, the
    // cost of sales 5401…, the accounts above and below them) is refused (AccountFiguresRefusal);
    // an answer of rows withholds them by its declared account-money columns instead.
    void checkAccount(std::int64_t id, bool oneFigure);
    void checkAccount(const std::string& code, bool oneFigure);
    static std::string AccountFiguresRefusal(const std::string& account) {
        return "您没有“查看成本”的权限，看不到科目“" + account + "”的金额！";
    }
    // Who may call an operation, as the contract declares it (access="..."): one of the declared
    // screen rights ("您没有“<screen>”的<right>权限！" naming the first, "您没有“<screen>”的权限！"
    // for opening it), or, where none is declared, the administrator alone
    // ("只有系统管理员可以执行此操作！"); the operation's refusal="..." where it has one. An
    // operation declared for anyone never asks.
    void checkAccess(std::span<const zembra::remoting::AccessRight> rights, std::string_view refusal) override;
    // The answer's mask (zembra::data::AnswerMask), installed for the length of every call: each
    // dataset the call writes into its answer withholds, by its name, the cost columns its schema
    // declares (CostWithheld) and, for a user other than the administrator, the rows of a shop he
    // may not act for where the schema's shop="..." names a column the dataset returns, whichever
    // path of the service wrote it. A service whose answers hold datasets of other names (the query
    // service's report procedures) adds their declarations.
    std::optional<zembra::data::WithheldColumns> withheld(std::string_view name) override;
    // --- reads by name: what a dataset's or a report's declarations hand the session's user
    // (docs/rights.md, "What each service lets a user write and read generically") ---
    //
    // Who may read it (the schema's or the procedure line's read="..."): a dataset or a report that
    // declares no one is the administrator's alone ("只有系统管理员可以读取“%s”！"), one declared
    // for screen rights asks that the user hold one of them ("您没有“%s”的%s权限，不能读取“%s”！",
    // naming the first). The administrator reads everything.
    void CheckMayRead(const zembra::data::ReadDeclaration& read, std::string_view what);
    // The SQL condition that keeps a row whose `column` (an SQL expression of the row) names a
    // partner the session's user may use (F_USER_MAY_USE_PARTNER: his limits read once a call) or a
    // storehouse he may use (F_USER_MAY_USE_STOREHOUSE, the ones he may not listed once a call); a
    // NULL, or an id naming none, passes. Empty when every row passes (the administrator; nothing
    // limits him).
    std::string PartnerRowsOf(std::string_view column);
    std::string StorehouseRowsOf(std::string_view column);
    // ... and a row whose `column` names a shop he may act for (F_USER_MAY_ACT_FOR_SHOP; NULL or 0 is
    // the main shop 2): a bill a conversion of ids and codes finds.
    std::string ShopRowsOf(std::string_view column);
    // What an operation reads where a caller's storehouse of 0 or less means "every storehouse": the
    // condition on `column` that keeps the storehouses the session's user may use
    // (F_USER_MAY_USE_STOREHOUSE, as StorehouseRowsOf); nothing for the administrator.
    std::optional<zembra::data::WhereExpr> UsableStorehouses(const std::string& column);
    // A bill a caller names (an operation's argument, a dataset's or a report's parameter declared
    // scope="bill", the bill of a line declared scope="billdetail"): one he may read as its own screen
    // reads it (docs/rights.md, What a read of a bill checks): of a shop he may act for, with no
    // storehouse of a shop he may not ("这是门店“%s”的单据，您没有该门店的权限！", "仓库“%s”属于门店“%s”，
    // 您没有该门店的权限！"), of a type whose screen he may open ("您没有此单据的使用权限！"; "单据类型<%s>
    // 没有权限规则！"). The rule is the bill services' (SetBillReadRule); until they hand it in every bill
    // a user names is refused. 0 or less, or an id of no bill, names none.
    void CheckBillOfCall(std::int64_t bill);
    // ... a bill a caller names whose own operation asks no more of it than its shop (scope="billshop":
    // the bill opener's summary, a bill's type, the writes that ask the right of their own step): of
    // a shop he may act for, with no storehouse of a shop he may not, whatever its type's screen.
    void CheckBillShopOfCall(std::int64_t bill);
    // The bill of a line (BILLDETAIL.BILL_ID); 0 for an id of no line.
    std::int64_t BillOfLine(std::int64_t line);
    // The check of a value for a parameter declared scope="storehouse", "shop", "partner" (checkScope),
    // "bill" or "billdetail" (CheckBillOfCall, a line by its bill); a null value names none. Every
    // other kind passes here: "harmless", and "account", which BindSessionParams checks by the
    // parameter's type (a report procedure's account input is checked by the query service).
    void CheckScopeOf(std::string_view scope, const zembra::data::Value& value);
    // What a read of a dataset by its name (the generic GetData, the lookups, ExecuteQuery, the
    // master-data reads by name, the SMS recipients) hands the session's user: CheckMayRead of its
    // declaration, then the limits of ReadLimit and, for each of its row bindings (partner="...",
    // storehouse="..."), a condition column of the dataset's copy that the condition asks.
    // Read through `Dataset()` with `where` added to the caller's own conditions.
    struct GrantedRead {
        const zembra::data::SchemaDataset* declared = nullptr;
        std::optional<zembra::data::SchemaDataset> bound;  // with the bindings' condition columns
        zembra::data::WhereExpr where;
        const zembra::data::SchemaDataset& Dataset() const { return bound ? *bound : *declared; }
    };
    GrantedRead GrantRead(const zembra::data::SchemaDataset& dataset);
    // What this session's read of the dataset by its name answers (the generic GetData without
    // parameter values: the read declaration and its limits, the row bindings, the cost and account
    // masks, the shops), narrowed to the rows `narrow` selects; a refusal throws as GetData's does. A
    // service whose GetData reads a dataset otherwise answers here as it does: the change events a
    // session registers for are read through it (TChangeNotice), and so is the registration's check.
    virtual zembra::data::Dataset ReadAsAnswered(const std::string& name, zembra::data::WhereExpr narrow);
    // The row bindings alone, with `limit` besides: what a named operation that reads the dataset
    // asks of its rows, as the generic reads do (a partner list asks the partner rule so).
    GrantedRead BindRows(const zembra::data::SchemaDataset& dataset, zembra::data::WhereExpr limit = {});
    // The limits of a read by name besides the declaration: rights only to who may open "系统授权",
    // the rows of the session's shop only of a dataset of shop figures (the schema's shop="..."),
    // configuration of the user's shops only, every bill only to who may open every bill screen,
    // vouchers to who may open "会计凭证"; a refusal throws, a limit is a where condition.
    // A service whose datasets hand their rows by a rule of their own (the SMS log) adds it here.
    virtual zembra::data::WhereExpr ReadLimit(const zembra::data::SchemaDataset& dataset);
    // A dataset's parameters SESSIONUSERID and SESSIONSHOPID are the session's user and shop (2 when
    // it has none) in the generic GetData, whatever the caller sends: a dataset that hands its rows
    // by the user's rights reads them there. A value for a parameter the schema declares
    // scope="storehouse", "shop", "partner", "bill" or "billdetail" passes CheckScopeOf first, one
    // declared scope="account" checkAccount by its id (a code names every shop's account: nothing to
    // check).
    static constexpr std::string_view kSessionUserParam = "SESSIONUSERID";
    static constexpr std::string_view kSessionShopParam = "SESSIONSHOPID";
    // ... and SESSIONSEESPAYABLE 1 where the user is sent suppliers' payables (PayableWithheld), 0
    // where not: a statement whose rows a payable selects asks it.
    static constexpr std::string_view kSessionSeesPayableParam = "SESSIONSEESPAYABLE";
    void BindSessionParams(const zembra::data::SchemaDataset& dataset, zembra::data::ParamValues& params);
    // Whether the session's user may see cost figures ("查看成本" is "1"; the administrator always).
    bool MayViewCost();
    // The cost figures the session's user is not sent: `cost` columns in every row, `billMoney`
    // columns in a row whose `billType` column names a bill type whose money is a cost
    // (F_BILL_MONEYVISIBLE); none for a user who may see cost (docs/rights.md, Cost figures).
    std::optional<zembra::data::WithheldColumns> CostWithheld(const std::vector<std::string>& cost,
                                                              const std::vector<std::string>& billMoney = {},
                                                              const std::string& billType = {});
    // Those of a dataset or a report as its declarations name them (docs/schemas.md, The kind of
    // every number); `billType` names the bill type of every row (one bill's tables) in place of the
    // rows' own column. Account figures are withheld in a row of an account whose figures hold a cost
    // (F_ACCOUNT_MONEYVISIBLE: the stock and cost-of-sales accounts, those above and below them); the
    // payable columns in every row where the payable is withheld (PayableWithheld).
    std::optional<zembra::data::WithheldColumns> CostWithheld(const zembra::data::NumberKinds& kinds,
                                                              std::optional<std::int64_t> billType = std::nullopt);
    // The figures of an account a user who may not see them is not sent, and may not change.
    static constexpr const char* kAccountMoneyColumns[] = {"INIDEBIT", "INICREDIT", "INIREMAIN", "DEBIT", "CREDIT", "TOTALSUM", "TOTALREMAIN"};
    // Whether the money of a bill type is a cost or a purchase price the session's user may not see.
    bool BillMoneyWithheld(std::int64_t billType);
    // Whether the payable side of a supplier (his stored payable balance, the payable before a date
    // and every figure worked out from them: the payable columns a schema or a report declares
    // payable="...") is withheld from the session's user: from anyone but who may see cost and who
    // pays suppliers (SetSupplierPayerRule); never from the administrator (docs/rights.md, A
    // supplier's figures).
    bool PayableWithheld();
    // The dataset as a condition of a user who is not sent its cost figures sees it: a withheld
    // column, and a condition column of the same expression, stands for what he is sent (NULL, or NULL
    // in a row of a withheld bill type), so that no condition of his tells a withheld figure apart.
    static zembra::data::SchemaDataset AsSent(const zembra::data::SchemaDataset& dataset,
                                              const zembra::data::WithheldColumns& withheld);

protected:
    // Applies the deltas to the schema's datasets in one transaction (stamping CD_ and MD_) and tells
    // the sessions registered for their tables; answers the applied deltas. The caller has checked
    // that the session may write every change.
    zembra::remoting::Binary ApplyDeltas(const zembra::remoting::Binary& aDelta);
    zembra::remoting::Binary ApplyDeltas(std::vector<zembra::data::Delta> deltas);
    // One delta an operation writes itself (the master-data saves), applied with `processor` inside
    // the open transaction and told as ApplyDeltas tells its own: after the commit each session
    // registered for its table is sent what his own read answers of the rows (TChangeNotice); a
    // rollback tells nobody.
    void ApplyNoticed(const zembra::data::SchemaDataset& dataset, zembra::data::Delta& delta,
                      const zembra::data::BusinessProcessor& processor);
    // What holds for every write of a dataset, the administrator's too: a class dataset writes only
    // classes of its kind, the logs take no delta, and a user who is not sent an account's figures
    // (CostWithheld) changes none of them. Inside the caller's transaction; ApplyDeltas
    // runs it for each delta.
    void GuardDelta(const zembra::data::SchemaDataset& dataset, zembra::data::Delta& delta);
    void CheckAccountMoneyKept(const zembra::data::SchemaDataset& dataset, const zembra::data::Delta& delta);
    // Who writes a shop's records (docs/rights.md): every row of a table that declares its shop
    // (<row-shop>, a bound one: directly, or through the row its column names, as an employee's
    // department), as stored (found by the key it was read by) and as saved, is of a shop the
    // session's user may act for (MayActForShop; an empty or 0 shop is the main shop 2's), else
    // "这是门店“<shop>”的记录，您没有该门店的权限！". Of the users' own records (EMPLOYEES): the
    // administrator's is his alone, and no user deletes his own or changes his own department or
    // CANLOGIN. Nothing binds the administrator. GuardDelta runs it for every delta; an operation
    // that writes a dataset's rows without a delta checks the rows by their ids (CheckRowsOf).
    void CheckRowShops(const zembra::data::SchemaDataset& dataset, const zembra::data::Delta& delta);
    void CheckRowsOf(std::string_view table, std::span<const std::int64_t> ids);
    // Runs a schema command; the caller has checked that the session may run it.
    std::int32_t RunCommand(const std::string& aCommandName,
                            const std::optional<::kvLibrary::DataParameterArray>& aInputParameters,
                            std::optional<::kvLibrary::DataParameterArray>& aOutputParameters);
    // Refuses every user but the administrator with kAdministratorOnly (Administrator.hpp), or with
    // the refusal given.
    void RequireAdministrator(const char* refusal = nullptr) const;
    // Binds the session (step 1 of activation); a descendant may bind more after calling it.
    virtual void DoActivate(const std::string& operation);
    // A user barred from logging in since his login (EmployeeMayLogIn) is refused with
    // kLoginDisabled and his session ends with the call; step 2 of activation.
    void RefuseBarredUser();
    // Free SQL runs for the administrator only (kSqlAdministratorOnly).
    void RequireAdministratorForSql() const;
    // The rows of a query text as the packet of the free-SQL dataset operations (kvSystemService
    // and kvFrameworkService GetDataSet): a Variant holding a dataset stream with the one dataset
    // "SQLData" (docs/dataset-format.md), read in a read-only transaction of its own. A statement
    // that is no query is refused. The caller checks who may run it.
    zembra::remoting::Variant SqlDataPacket(const std::string& sql);

private:
    // One dataset of GetData as granted: the session's parameters bound, the cost withheld, `narrow`
    // added to the grant's conditions.
    void StreamGranted(zembra::data::DatasetStreamWriter& out, zembra::fb::Transaction& tr, GrantedRead& grant,
                       zembra::data::ParamValues params, zembra::data::WhereExpr narrow, std::int32_t maxRecords);
    // Tells the listeners of the writes a committed transaction held; a failure is logged, the write stands.
    void PostChangeNotices() noexcept;
    // The call's connection from here on, watched while the call lasts.
    void UseConnection(zembra::data::Lease lease);
    // Stops watching the connection; whether the watchdog had cancelled its work.
    bool StopWatching() noexcept;
    // The connection goes back to its pool (closed when its work was cancelled).
    void ReleaseConnection(bool cancelled) noexcept;
    // Rolls back a transaction still open.
    void EndTransaction() noexcept;
    zembra::remoting::Binary RunSql(const std::string& sql, std::int32_t maxRecords);
    std::int32_t ExecuteSql(const std::string& sql);

    TServerDataModule& module_;
    const std::string serviceName_;
    zembra::remoting::Guid sessionId_;
    kv::server::TkvSessionObjectPtr session_;
    std::optional<zembra::data::Lease> lease_;
    TCallWatchdog::Watch watch_;  // the lease's attachment while the call lasts
    std::shared_ptr<const zembra::data::Schema> schema_;
    std::optional<zembra::fb::Transaction> transaction_;
    std::vector<std::int64_t> tmpGoodsLists_;
    std::vector<std::int64_t> selectedLists_;
    std::optional<bool> mayViewCost_;  // read once per call
    std::optional<std::vector<std::int64_t>> moneyWithheldTypes_;  // the bill types whose money he is not sent, once per call
    std::optional<bool> payableWithheld_;  // read once per call
    std::optional<zembra::data::AnswerMaskScope> answerMask_;  // while a call lasts
    std::optional<std::vector<std::int64_t>> shopsOfUser_;     // read once per call
    // what binds the user's rows, read once per call: his partner limits (F_USER_PARTNER_SCOPE), the
    // storehouses he may not use
    std::optional<std::int64_t> partnerScope_;
    std::optional<std::vector<std::int64_t>> unusedStorehouses_;
    // the storehouses and partners this call's arguments and parameters were granted (checkScope):
    // a value checked once is not asked again within the call
    std::vector<std::pair<zembra::remoting::Scope, std::int64_t>> grantedScopes_;
    std::vector<TChangeNotice> changeNotices_;  // of writes the open transaction holds
};

// The business service: only the inherited dataset operations, on the caller's account set.
class TkvBusinessService final : public TkvSuperService, public ::kvLibrary::IkvBusinessService {
public:
    explicit TkvBusinessService(TServerDataModule& module) : TkvSuperService(module, "kvBusinessService") {}
};

} // namespace kv::app
