/*
 * Tests session objects and the list that holds them: lookups, user ids, handed-out numbers and
 * the marks that let one session at a time edit a record. MakeSession builds a session from a
 * small number, so a test can find it again with MakeId and the same number. A mark is set through
 * the list, which compares all sessions, and can be lifted through the session itself.
 */
#include "kv/server/SessionObjectList.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace {

using kv::Guid;
using kv::server::TkvSessionObject;
using kv::server::TkvSessionObjectList;
using kv::server::TkvSessionObjectPtr;

Guid MakeId(std::uint8_t n) {
    Guid g;
    g.bytes[0] = 0xA0;
    g.bytes[15] = n;
    return g;
}

// Load asks for each value by key, and an unknown key gives an empty text. The std::less<> in the
// map allows lookups by string_view without making a string.
TkvSessionObjectPtr MakeSession(std::uint8_t n, const std::string& userId, const std::string& name,
                                const std::string& accountSet) {
    auto s = std::make_shared<TkvSessionObject>(MakeId(n));
    const std::map<std::string, std::string, std::less<>> values{
        {"UserID", userId}, {"UserCode", "U" + userId}, {"UserName", name},
        {"ConnectionName", accountSet}, {"ClientAddress", "127.0.0." + std::to_string(n)}};
    s->Load([&](std::string_view key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    });
    return s;
}

class SessionList : public ::testing::Test {
protected:
    void SetUp() override {
        list.Add(MakeSession(1, "0", "管理员", "演示账套"));
        list.Add(MakeSession(2, "9000000000", "张三", "演示账套"));
        list.Add(MakeSession(3, "42", "李四", "银行"));
    }
    TkvSessionObjectList list;
};

TEST_F(SessionList, LooksUpBySessionUserAndAccountSet) {
    const auto s2 = list.GetSessionObject(MakeId(2));
    ASSERT_TRUE(s2);
    // 9000000000 is beyond the 32-bit range, which ends at 4294967295 even without a sign.
    EXPECT_EQ(s2->UserId(), 9000000000); // 64-bit user ids
    EXPECT_EQ(s2->UserCode(), "U9000000000");
    EXPECT_EQ(s2->UserName(), "张三");
    EXPECT_EQ(s2->ConnectionName(), "演示账套");
    EXPECT_EQ(s2->ClientAddress(), "127.0.0.2");
    EXPECT_FALSE(list.GetSessionObject(MakeId(9)));

    EXPECT_EQ(list.GetSessionObjectByUserId(42)->SessionId(), MakeId(3));
    // 0 is a real user, the administrator, and must not be taken for "no user".
    EXPECT_EQ(list.GetSessionObjectByUserId(0)->UserName(), "管理员");
    EXPECT_FALSE(list.GetSessionObjectByUserId(7));

    EXPECT_TRUE(list.FindSession("演示账套"));
    EXPECT_EQ(list.GetSessionCount("演示账套"), 2u);
    EXPECT_EQ(list.GetSessionCount("银行"), 1u);
    EXPECT_FALSE(list.FindSession("Kovra"));
    EXPECT_EQ(list.Count(), 3u);

    // Adding the same session id again replaces the object; deleting removes it once.
    list.Add(MakeSession(3, "43", "李四", "Demo"));
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_TRUE(list.FindSession("DEMO")); // account-set names without regard to case
    EXPECT_TRUE(list.Delete(MakeId(3)));
    EXPECT_FALSE(list.Delete(MakeId(3)));
    EXPECT_FALSE(list.GetSessionObjectByUserId(43));
    EXPECT_EQ(list.Count(), 2u);
}

TEST_F(SessionList, LoadRefusesAUserIdThatIsNotANumber) {
    // The whole text must be a number, not just its beginning. The 20 digits in the next line
    // exceed the 64-bit limit of 9223372036854775807.
    EXPECT_THROW(MakeSession(5, "12abc", "x", "y"), std::invalid_argument);
    EXPECT_THROW(MakeSession(5, "99999999999999999999", "x", "y"), std::invalid_argument);
    // An object without an identity, or loaded without a user id, is nobody: never the administrator.
    TkvSessionObject anonymous(MakeId(6));
    EXPECT_FALSE(anonymous.Loaded());
    EXPECT_EQ(anonymous.UserId(), TkvSessionObject::kNobody);
    anonymous.Load([](std::string_view) { return std::string(); });
    EXPECT_EQ(anonymous.UserId(), TkvSessionObject::kNobody);
}

TEST_F(SessionList, ASessionOwnsTheNumbersItWasHandedOut) {
    auto admin = list.GetSessionObject(MakeId(1));
    auto zhang = list.GetSessionObject(MakeId(2));
    const auto mine = zhang->GenSessionId();
    EXPECT_TRUE(zhang->IssuedNumber(mine));
    EXPECT_FALSE(admin->IssuedNumber(mine));
    EXPECT_FALSE(zhang->IssuedNumber(mine + 1));
    // 5000 further numbers push the first one out of the session's memory.
    for (int i = 0; i < 5000; ++i) (void)zhang->GenSessionId();
    EXPECT_FALSE(zhang->IssuedNumber(mine)) << "only the latest numbers are kept";
}

TEST_F(SessionList, EditingMarksKeepOneEditorPerRecord) {
    auto admin = list.GetSessionObject(MakeId(1));
    auto zhang = list.GetSessionObject(MakeId(2));
    // Starts with a text so that the check below shows a successful call clearing it.
    std::string lockedUser = "stale";
    EXPECT_TRUE(list.LockBaseInfoEditing(*admin, 7, 100, lockedUser));
    EXPECT_EQ(lockedUser, "");
    EXPECT_FALSE(list.LockBaseInfoEditing(*zhang, 7, 100, lockedUser));
    EXPECT_EQ(lockedUser, "管理员");
    // The holder itself may open the record again; kind and id together name the record.
    EXPECT_TRUE(list.LockBaseInfoEditing(*admin, 7, 100, lockedUser));
    EXPECT_TRUE(list.LockBaseInfoEditing(*zhang, 8, 100, lockedUser));
    EXPECT_EQ(list.GetSessionObject(7, 100), admin);
    // The session id passed here is left out of the search, so the holder does not find itself.
    EXPECT_EQ(list.GetSessionObject(7, 100, &admin->SessionId()), nullptr);

    // A session edits one record at a time: its next mark replaces the old one.
    EXPECT_TRUE(list.LockBaseInfoEditing(*admin, 7, 200, lockedUser));
    // Record 100 is free again because the administrator's mark moved on to 200.
    EXPECT_TRUE(list.LockBaseInfoEditing(*zhang, 7, 100, lockedUser));
    zhang->UnlockBaseInfoEditing();
    EXPECT_FALSE(list.GetSessionObject(7, 100));

    // The mark ends with its session.
    EXPECT_EQ(list.GetSessionObject(7, 200), admin);
    // The variable admin keeps the object alive, so it is leaving the list that ends the mark, not
    // the object's destruction.
    list.Delete(admin->SessionId());
    EXPECT_FALSE(list.GetSessionObject(7, 200));
    EXPECT_TRUE(list.LockBaseInfoEditing(*zhang, 7, 200, lockedUser));
}

TEST_F(SessionList, ConcurrentEditorsNeverBothWin) {
    std::vector<TkvSessionObjectPtr> sessions;
    for (std::uint8_t n = 10; n < 18; ++n) {
        sessions.push_back(MakeSession(n, std::to_string(n), "user" + std::to_string(n), "演示账套"));
        list.Add(sessions.back());
    }
    // Each thread writes only to its own entry, so no mutex is needed.
    std::vector<std::vector<std::int64_t>> won(sessions.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        threads.emplace_back([&, i] {
            std::string lockedUser;
            // Each session stops at its first success and so holds one record. With 8 sessions at
            // most 7 records are taken by others, so 300 leaves ample room.
            for (std::int64_t id = 1; id <= 300; ++id) {
                if (list.LockBaseInfoEditing(*sessions[i], 7, id, lockedUser)) {
                    won[i].push_back(id);
                    break; // a further mark would replace this one
                }
                EXPECT_FALSE(lockedUser.empty());
            }
        });
    for (auto& t : threads) t.join();
    std::set<std::int64_t> records;
    for (const auto& w : won) {
        ASSERT_EQ(w.size(), 1u);
        // insert reports false for an id already in the set, which means two sessions won the same
        // record.
        EXPECT_TRUE(records.insert(w.front()).second) << "record " << w.front() << " given twice";
    }
}

TEST(SessionObject, GeneratedIdsAreUniqueAcrossThreads) {
    TkvSessionObject a(MakeId(1)), b(MakeId(2));
    std::vector<std::int64_t> ids[2];
    std::thread ta([&] { for (int i = 0; i < 5000; ++i) ids[0].push_back(a.GenSessionId()); });
    std::thread tb([&] { for (int i = 0; i < 5000; ++i) ids[1].push_back(b.GenSessionId()); });
    ta.join();
    tb.join();
    std::set<std::int64_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    // Two sessions with 5000 numbers each: any number given twice would make the set smaller.
    EXPECT_EQ(all.size(), 10000u);
    // The set is sorted, so if its first number is positive, all are.
    EXPECT_GT(*all.begin(), 0);
}

} // namespace
