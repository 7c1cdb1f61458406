// Every bill declaration against the server it runs on: its bill type codes are bill types, its
// header fields are BILL's columns and its line columns BILLDETAIL's (or the goods' fields the grid
// shows, for a goods column), a lookup field has its lookup table, and the screen is registered under the identity of its row.
#include "BillFixture.hpp"

#include <map>
#include <set>
#include <string_view>

namespace kvbilltest {
namespace {

class BillDeclarationsCheck : public BillClient {
protected:
    std::set<std::string> Columns(const char* table) {
        std::set<std::string> names;
        for (const auto& n : Sql(std::string("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '") + table + "'"))
            names.insert(n);
        return names;
    }
};

// The receipt's and payment's lines show 单据总金额 and 已付金额 as read-only columns that the
// line table does not keep (they stay empty); every other column must be one of BILLDETAIL's.
bool ShownButNotKept(const char* field) {
    return std::string_view(field) == "REFBILLMONEY" || std::string_view(field) == "OLDMONEY";
}

TEST_F(BillDeclarationsCheck, EveryBillMatchesBillAndBillDetailItsLookupsAndItsRow) {
    const auto bill = Columns("BILL"), detail = Columns("BILLDETAIL");
    ASSERT_FALSE(bill.empty());
    ASSERT_FALSE(BillDeclarations().empty());
    for (const auto& d : BillDeclarations()) {
        const std::string where = d.Caption.toStdString();
        SCOPED_TRACE(where);
        for (const QString& code : {d.Code, d.SecondCode})
            if (!code.isEmpty())
                EXPECT_EQ(One("SELECT COUNT(*) FROM BILLTYPE WHERE UPPER(CODE_) = UPPER('" + code.toStdString() + "')"), "1")
                    << where << ": no bill type " << code.toStdString();
        const auto* action = ActionRepository().FindAction(d.Caption);
        ASSERT_NE(action, nullptr) << where << " is not registered";
        EXPECT_EQ(action->Id, d.ActionId) << where;
        EXPECT_EQ(action->ActionClass, QString::fromLatin1(d.ActionClass)) << where;
        EXPECT_EQ(action->BillTypeCode.toUpper(), d.Code.toUpper()) << where;
        for (const auto& h : d.Header) {
            EXPECT_TRUE(bill.count(h.Field)) << where << ": BILL has no " << h.Field;
            if (const char* lookup = LookupTableOf(h.Kind))
                EXPECT_NE(Framework().GetLookupInterface().GetTableByName(QStringLiteral("tbl_") + QString::fromLatin1(lookup)), nullptr)
                    << where << ": " << h.Field << " has no lookup table " << lookup;
        }
        for (const auto& c : d.Columns) {
            if (c.Kind == TkvBillColumnKind::GoodsField || c.Kind == TkvBillColumnKind::GoodsCode)
                EXPECT_TRUE(TkvBillLinesModel::ShowsGoodsField(c.Field)) << where << ": the goods have no " << c.Field;
            else if (!ShownButNotKept(c.Field))
                EXPECT_TRUE(detail.count(c.Field)) << where << ": BILLDETAIL has no " << c.Field;
        }
    }
}

// The server opens a bill from a list or a report by its type's ACTIONID, and checks a clerk's right
// to a bill by it: each row of a bill type carries the id its BILLTYPE row holds. (The till's bill
// types name the till's screen, which is not one of these rows.)
TEST_F(BillDeclarationsCheck, EachBillRowsIdIsItsBillTypesActionId) {
    std::map<std::string, std::string> actionOf;  // upper-case code -> ACTIONID
    for (const auto& r : Sql("SELECT UPPER(TRIM(CODE_)) || '|' || ACTIONID FROM BILLTYPE WHERE ACTIONID IS NOT NULL"))
        actionOf[r.substr(0, r.find('|'))] = r.substr(r.find('|') + 1);
    ASSERT_FALSE(actionOf.empty());
    for (const auto& row : kBillActionRows) {
        if (!*row.BillTypeCode) continue;
        const std::string code = QString::fromUtf8(row.BillTypeCode).toUpper().toStdString();
        SCOPED_TRACE(row.Caption);
        ASSERT_TRUE(actionOf.count(code)) << "BILLTYPE " << code << " names no screen (its ACTIONID is empty)";
        EXPECT_EQ(actionOf[code], std::to_string(row.ActionId)) << "the row's id differs from BILLTYPE.ACTIONID of " << code;
    }
}

} // namespace
} // namespace kvbilltest
