// The promotion rule and the procedures built on it: which promotion runs for a goods at a moment,
// storehouse and partner, the look-ups at the present moment, and the editor's conflict check.
#include "posting_book.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembra::db::posting {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// One promotion as a test describes it; Promotions::add turns it into rows. Tests fill it with
// designated initializers, which C++ accepts only in the order of declaration, so moving a field
// breaks the calls below. A test names just what matters to it: the defaults give a running retail
// promotion for all of December 2026 without hours.
struct Promo {
    std::string name;
    int type = 1;                 // 0 wholesale, 1 retail
    std::string begin = "2026-12-01", end = "2026-12-31";
    int kind = 0;                 // 0 daily time window, 1 week days, 2 month days
    std::string beginTime{}, endTime{};   // empty: none
    // Each number has an @ on both sides, as in "@1@15@". A search for "@5@" finds nothing there,
    // while a bare 5 would match inside 15.
    std::string days{};           // WEEK_DAYS or MONTHDAYS
    int flag = 1;
    // Decides which of two matching promotions is the newer one, so a test that needs a winner
    // sets it.
    std::string created = "2026-11-01 08:00:00";
    std::vector<std::int64_t> stores{}, partners{};
    std::vector<std::pair<std::int64_t, std::string>> goods{};   // goods, price
};

// Writes promotions straight into the four tables, so the tests exercise the procedures' reading
// of them and not an editor's way of saving.
class Promotions : public PostingTest {
protected:
    // Stores the promotion for shop 2 and returns its new id, which the tests compare with what
    // the procedures answer. The promotion's own row stands first in the list, ahead of the
    // storehouse, partner and goods rows that carry its id. Hours get a fixed date in front, and
    // the emptiness test comes before that: otherwise "2026-01-01 " would no longer be empty and
    // orNull would write it instead of NULL. The days go to the one column that fits the kind, and
    // a daily promotion leaves both NULL.
    std::int64_t add(const Promo& p) {
        Book& b = book();
        auto id = b.newId();
        auto orNull = [](const std::string& s) { return s.empty() ? std::string("NULL") : sqlText(s); };
        std::vector<std::string> sql{
            "INSERT INTO PROMOTION (ID_, CD_, NAME_, PROMOTIONTYPE, SHOPID, BEGINDATE, ENDDATE, BEGINTIME, ENDTIME, "
            "DATEKIND, FLAG, WEEK_DAYS, MONTHDAYS) VALUES (" + num(id) + ", " + sqlText(p.created) + ", " +
            sqlText(p.name) + ", " + std::to_string(p.type) + ", 2, " + orNull(p.begin) + ", " + orNull(p.end) + ", " +
            orNull(p.beginTime.empty() ? "" : "2026-01-01 " + p.beginTime) + ", " +
            orNull(p.endTime.empty() ? "" : "2026-01-01 " + p.endTime) + ", " + std::to_string(p.kind) + ", " +
            std::to_string(p.flag) + ", " + orNull(p.kind == 1 ? p.days : "") + ", " +
            orNull(p.kind == 2 ? p.days : "") + ")"};
        for (auto s : p.stores)
            sql.push_back("INSERT INTO PROMOTIONWITHSTOREHOUSE (ID_, PROMOTIONID, STOREHOUSEID) VALUES (" +
                          num(b.newId()) + ", " + num(id) + ", " + num(s) + ")");
        for (auto w : p.partners)
            sql.push_back("INSERT INTO PROMOTIONWITHPARTNER (ID_, PROMOTIONID, PARTNERID) VALUES (" +
                          num(b.newId()) + ", " + num(id) + ", " + num(w) + ")");
        // The price goes in as a bare SQL number. The stored goods name differs on purpose from
        // the goods record's name, so a look-up that returned it would fail the comparisons below.
        for (const auto& [g, price] : p.goods)
            sql.push_back("INSERT INTO PROMOTIONWITHGOODS (ID_, PROMOTIONID, GOODSID, PRICE, DISCOUNT, VIPONLY, "
                          "GOODSNAME) VALUES (" + num(b.newId()) + ", " + num(id) + ", " + num(g) + ", " + price +
                          ", 95, 0, 'stored name')");
        b.exec(sql);
        return id;
    }
};

TEST_F(Promotions, TheRuleFollowsFlagDaysTimesWeekAndMonthDaysStorehousesAndPartners) {
    Book& b = book();
    auto storeA = b.storehouse("促销甲仓"), storeB = b.storehouse("促销乙仓");
    auto buyer = b.partner("批发客户"), other = b.partner("其它客户");
    // Tea is shared by three promotions to test the choice between them; the other goods have one
    // promotion each, so their answers depend on a single rule.
    auto tea = b.goods("促销茶"), cup = b.goods("促销杯"), pot = b.goods("促销壶"), jar = b.goods("停用罐"),
         lamp = b.goods("夜灯");

    auto daily = add({.name = "白天", .beginTime = "08:00:00", .endTime = "20:00:00", .stores = {storeA},
                      .goods = {{tea, "9"}}});
    // Overlaps the daily one on tea, but was created on 20 November instead of 1 November. At
    // 10:00 on 11 December both apply, and the price 6 shows that this one won.
    auto newer = add({.name = "周末三天", .begin = "2026-12-10", .end = "2026-12-12",
                      .created = "2026-11-20 08:00:00", .stores = {storeA}, .goods = {{tea, "6"}}});
    // Has no hours and a listed partner. Its price 8 tells it apart from the two retail promotions
    // on tea.
    auto wholesale = add({.name = "批发", .type = 0, .stores = {storeA}, .partners = {buyer}, .goods = {{tea, "8"}}});
    // Week days count from 0 for Sunday, so this runs on Sundays and Wednesdays.
    auto weekly = add({.name = "周日周三", .kind = 1, .days = "@0@3@", .stores = {storeA}, .goods = {{cup, "7"}}});
    auto monthly = add({.name = "每月1日15日", .kind = 2, .days = "@1@15@", .stores = {storeA}, .goods = {{pot, "5"}}});
    add({.name = "中止", .flag = 0, .stores = {storeA}, .goods = {{jar, "1"}}});
    // Begins later than it ends, so the window runs over midnight: 23:30 is after 22:00 and 01:30
    // is before 02:00, while 12:00 is neither.
    auto night = add({.name = "夜场", .beginTime = "22:00:00", .endTime = "02:00:00", .stores = {storeA},
                      .goods = {{lamp, "3"}}});

    struct Case {
        const char* what;
        // Partner -1 asks for retail. A real partner asks for wholesale only: the unlisted one
        // gets nothing at 10:00 on 5 December, although the retail promotion on tea runs then.
        std::int64_t goods, store, partner;
        const char* moment;
        std::int64_t promotion;   // 0: none
        const char* price;
    };
    // 2026-12-13 is a Sunday.
    const Case cases[] = {
        {"inside the day's hours", tea, storeA, -1, "2026-12-05 10:00:00", daily, "9"},
        {"after the day's hours", tea, storeA, -1, "2026-12-05 21:00:00", 0, ""},
        {"a storehouse not listed", tea, storeB, -1, "2026-12-05 10:00:00", 0, ""},
        {"after the end date", tea, storeA, -1, "2027-01-02 10:00:00", 0, ""},
        {"on the end date", tea, storeA, -1, "2026-12-31 19:59:00", daily, "9"},
        {"the newest wins", tea, storeA, -1, "2026-12-11 10:00:00", newer, "6"},
        {"wholesale for a listed partner", tea, storeA, buyer, "2026-12-05 10:00:00", wholesale, "8"},
        {"wholesale for another partner", tea, storeA, other, "2026-12-05 10:00:00", 0, ""},
        {"a listed week day (Sunday)", cup, storeA, -1, "2026-12-13 23:00:00", weekly, "7"},
        {"a listed week day (Wednesday)", cup, storeA, -1, "2026-12-16 09:00:00", weekly, "7"},
        {"a week day not listed", cup, storeA, -1, "2026-12-15 09:00:00", 0, ""},
        {"a listed month day", pot, storeA, -1, "2026-12-15 09:00:00", monthly, "5"},
        {"the first of the month", pot, storeA, -1, "2026-12-01 09:00:00", monthly, "5"},
        {"day 5 is not day 15", pot, storeA, -1, "2026-12-05 09:00:00", 0, ""},
        {"a stopped promotion", jar, storeA, -1, "2026-12-05 10:00:00", 0, ""},
        {"over midnight, before it", lamp, storeA, -1, "2026-12-05 23:30:00", night, "3"},
        {"over midnight, after it", lamp, storeA, -1, "2026-12-06 01:30:00", night, "3"},
        {"over midnight, at noon", lamp, storeA, -1, "2026-12-06 12:00:00", 0, ""},
    };
    for (const auto& c : cases) {
        auto rows = b.rows("SELECT APROMOTIONID, CAST(APRICE AS NUMERIC(18,2)), AVIPONLY FROM P_GETPROMOTIONINFO(" +
                           num(c.goods) + ", 2, " + num(c.store) + ", " + num(c.partner) + ", '" + c.moment + "')");
        // The procedure answers with one row even when no promotion applies, its columns then
        // being null. Stopping here on another count also keeps rows[0] valid below.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        if (c.promotion == 0) {
            EXPECT_EQ(rows[0], (std::vector<std::string>{"<null>", "<null>", "<null>"})) << c.what;
        } else {
            EXPECT_EQ(rows[0][0], num(c.promotion)) << c.what;
            // The query casts to two decimals, so a whole price such as "9" comes back as "9.00".
            EXPECT_EQ(rows[0][1], std::string(c.price) + ".00") << c.what;
        }
    }

    // A storehouse of any kind at all (negative) takes any listed storehouse of the shop.
    EXPECT_EQ(b.text("SELECT APROMOTIONID FROM P_GETPROMOTIONINFO(" + num(tea) +
                     ", 2, -1, -1, '2026-12-05 10:00:00')"), num(daily));
    // The same question for shop 9 finds nothing, since add stores each promotion under shop 2.
    EXPECT_EQ(b.text("SELECT APROMOTIONID FROM P_GETPROMOTIONINFO(" + num(tea) +
                     ", 9, -1, -1, '2026-12-05 10:00:00')"), "<null>");
}

TEST_F(Promotions, LookUpsAnswerForThePresentMoment) {
    Book& b = book();
    auto store = b.storehouse("现促销仓"), elsewhere = b.storehouse("无促销仓");
    auto buyer = b.partner("现批发客户");
    auto soap = b.goods("现促销皂"), brush = b.goods("现促销刷"), towel = b.goods("无促销巾");
    // Both dates come from the database, whose clock the look-ups go by, so the promotions cover
    // the present moment even if the test's machine has another date. Ending today also requires
    // the end date itself to count.
    const std::string today = b.text("SELECT CAST(CURRENT_DATE AS VARCHAR(10)) FROM RDB$DATABASE");
    const std::string yesterday = b.text("SELECT CAST(CURRENT_DATE - 1 AS VARCHAR(10)) FROM RDB$DATABASE");
    auto retail = add({.name = "现零售", .begin = yesterday, .end = today, .stores = {store},
                       .goods = {{soap, "4.5"}, {brush, "2"}}});
    // Soap is in both promotions, at 4.5 retail and 4 wholesale, so the price shows which one
    // answered.
    auto wholesale = add({.name = "现批发", .type = 0, .begin = yesterday, .end = today, .stores = {store},
                          .partners = {buyer}, .goods = {{soap, "4"}}});

    // Every promotion goods of the shop's storehouse, named from the goods records.
    EXPECT_EQ(b.rows("SELECT GOODSNAME, PRICE FROM P_QUERYPROMOTIONGOODS(2, " + num(store) +
                     ", -1, -1, 1) ORDER BY GOODSID"),
              (Rows{{"现促销皂", "4.5000"}, {"现促销刷", "2.0000"}}));
    // The last argument picks the type, 0 for wholesale, and a goods id in place of -1 narrows the
    // list to that goods.
    EXPECT_EQ(b.rows("SELECT GOODSID, PRICE FROM P_QUERYPROMOTIONGOODS(2, " + num(store) + ", " + num(buyer) +
                     ", " + num(soap) + ", 0)"),
              (Rows{{num(soap), "4.0000"}}));
    // Unlike P_GETPROMOTIONINFO, this look-up returns no row at all when nothing matches.
    EXPECT_TRUE(b.rows("SELECT GOODSID FROM P_QUERYPROMOTIONGOODS(2, " + num(elsewhere) + ", -1, -1, 1)").empty());

    EXPECT_EQ(b.rows("SELECT AINPROMOTION, APROMOTIONNAME, APROMOTIONID FROM P_GOODS_INPROMOTION(" + num(soap) +
                     ", 2, " + num(store) + ", " + num(buyer) + ", 0)"),
              (Rows{{"1", "现批发", num(wholesale)}}));
    // A goods without a promotion still gets its row, with 0 and a null name.
    EXPECT_EQ(b.rows("SELECT AINPROMOTION, APROMOTIONNAME FROM P_GOODS_INPROMOTION(" + num(towel) + ", 2, " +
                     num(store) + ", -1, 1)"),
              (Rows{{"0", "<null>"}}));

    auto isIn = [&](std::int64_t g, std::int64_t s, std::int64_t p) {
        return b.text("SELECT ISINPROMOTION FROM P_ISGOODSINPROMOTION(" + num(g) + ", " + num(s) + ", " + num(p) + ")");
    };
    EXPECT_EQ(isIn(brush, store, -1), "1");
    EXPECT_EQ(isIn(towel, store, buyer), "0");
    EXPECT_EQ(isIn(soap, elsewhere, buyer), "0");

    // A bill dated today without a time stands for now.
    EXPECT_EQ(b.text("SELECT APROMOTIONID FROM P_GETPROMOTIONINFO(" + num(soap) + ", 2, " + num(store) +
                     ", -1, CAST(CURRENT_DATE AS TIMESTAMP))"), num(retail));

    EXPECT_EQ(b.rows("SELECT AGOODSID, AGOODSNAME FROM P_GETPROMOTIONGOODS(" + num(retail) + ")"),
              (Rows{{num(soap), "现促销皂"}, {num(brush), "现促销刷"}}));
}

TEST_F(Promotions, CheckListsOverlappingPromotionsOnly) {
    Book& b = book();
    auto store = b.storehouse("查冲突仓"), otherStore = b.storehouse("别的仓");
    auto buyer = b.partner("查冲突客户"), otherBuyer = b.partner("别的客户");
    auto milk = b.goods("查冲突奶"), bread = b.goods("查冲突面包");

    // The promotions that follow share milk with this one, and those that must not be reported
    // differ in one respect: period, storehouse, state, type or partner.
    auto edited = add({.name = "正在编辑", .stores = {store}, .goods = {{milk, "1"}}});
    // Starts inside the checked December period and ends after it, so sharing 20 to 31 December is
    // enough. It also holds bread, which must stay out of the answer when only milk is asked for.
    auto overlapping = add({.name = "重叠", .begin = "2026-12-20", .end = "2027-01-10", .stores = {store},
                            .goods = {{milk, "2"}, {bread, "3"}}});
    add({.name = "不重叠", .begin = "2027-02-01", .end = "2027-02-10", .stores = {store}, .goods = {{milk, "2"}}});
    // Holds milk in the other storehouse, while bread is only in the first one. The last check
    // asks for bread in the other storehouse and stays empty, because one promotion must match
    // both.
    add({.name = "别的仓", .stores = {otherStore}, .goods = {{milk, "2"}}});
    add({.name = "已中止", .flag = 0, .stores = {store}, .goods = {{milk, "2"}}});
    add({.name = "批发甲", .type = 0, .stores = {store}, .partners = {buyer}, .goods = {{milk, "2"}}});
    auto wholesale = add({.name = "批发重叠", .type = 0, .stores = {store}, .partners = {buyer},
                          .goods = {{milk, "2"}}});
    add({.name = "批发别的客户", .type = 0, .stores = {store}, .partners = {otherBuyer}, .goods = {{milk, "2"}}});

    // Fills PROMOTION_IDS with what the editor has chosen, then runs the check over December 2026.
    // The id types are 0 for the promotion being edited, 1 for a storehouse, 2 for a partner and 3
    // for a goods. Each call passes a new session id, which keeps the choices of an earlier call
    // out of this one.
    auto check = [&](std::int64_t session, int type, std::vector<std::pair<int, std::int64_t>> ids) {
        std::vector<std::string> sql;
        for (auto [t, k] : ids)
            sql.push_back("INSERT INTO PROMOTION_IDS (SESSION_ID, KEYID, IDTYPE) VALUES (" + num(session) + ", " +
                          num(k) + ", " + std::to_string(t) + ")");
        b.exec(sql);
        return b.rows("SELECT APROMOTIONID, APROMOTIONNAME, AINPROMOTION, AGOODSNAME FROM P_PROMOTION_CHECK(" +
                      num(session) + ", " + std::to_string(type) + ", '2026-12-01', '2026-12-31')");
    };
    // The retail promotion being edited lists its storehouse and milk.
    EXPECT_EQ(check(b.newId(), 1, {{0, edited}, {1, store}, {3, milk}}),
              (Rows{{num(overlapping), "重叠", "1", "查冲突奶"}}));
    // Without naming itself, the promotion being edited conflicts with itself as well.
    EXPECT_EQ(check(b.newId(), 1, {{1, store}, {3, milk}}).size(), 2u);
    // Wholesale: only the promotion that shares a listed partner.
    EXPECT_EQ(check(b.newId(), 0, {{1, store}, {2, buyer}, {3, milk}}).size(), 2u);
    // The edited promotion is retail, so leaving it out takes nothing from the wholesale
    // conflicts.
    auto w = check(b.newId(), 0, {{0, edited}, {1, store}, {2, buyer}, {3, milk}});
    ASSERT_FALSE(w.empty());
    // Two wholesale promotions match and have the same creation time; the one added later is
    // expected first.
    EXPECT_EQ(w[0][0], num(wholesale));
    // With no partner chosen, a wholesale check reports nothing, even though storehouse, goods and
    // period match.
    EXPECT_TRUE(check(b.newId(), 0, {{1, store}, {3, milk}}).empty());
    // Goods that no other promotion holds.
    EXPECT_TRUE(check(b.newId(), 1, {{1, otherStore}, {3, bread}}).empty());
}

} // namespace
} // namespace zembra::db::posting
