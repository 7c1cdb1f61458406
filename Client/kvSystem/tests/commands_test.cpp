// The one runner of the client's commands, against the demo server: what it shows when a command
// runs through, is refused by the server or ends after its own message.
#include "SystemFixture.hpp"

#include "kv/client/RunCommand.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "kvLibrary.hpp"

namespace kvsystemtest {
namespace {

class Commands : public SystemClient {};

TEST_F(Commands, ARefusalIsShownInTheServersWordsAndASilentAbortShowsNothingMore) {
    const struct {
        const char* what;
        std::function<void()> work;
        bool ranThrough;
        std::vector<std::pair<TkvMessageKind, QString>> shown;
    } cases[] = {
        {"a read that runs through", [] { ServiceProxy().GetQueryService().ExecuteQuery("SALEREPORT_BILL", ::kvLibrary::kvQueryParamList{}); }, true,
         {}},
        {"a dataset the server does not know",
         [] { ServiceProxy().GetQueryService().ExecuteQuery("NOSUCHDATASET", ::kvLibrary::kvQueryParamList{}); }, false,
         {{TkvMessageKind::Error, QStringLiteral("找不到名为NOSUCHDATASET的数据集！")}}},
        {"a command that told the clerk itself",
         [] {
             ShowTip(QStringLiteral("请先选择仓库！"));
             throw TkvSilentAbort();
         },
         false, {{TkvMessageKind::Tip, QStringLiteral("请先选择仓库！")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<TkvMessageKind, QString>> shown;
        const auto previous = SetMessageHook([&](const TkvMessage& m) {
            shown.emplace_back(m.kind, m.text);
            return TkvAnswer::Ok;
        });
        bool after = false;  // what follows a failed step does not run
        const bool ran = RunCommand([&] {
            c.work();
            after = true;
        });
        SetMessageHook(previous);
        EXPECT_EQ(ran, c.ranThrough);
        EXPECT_EQ(after, c.ranThrough);
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
} // namespace kvsystemtest
