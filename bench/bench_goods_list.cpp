// "商品信息" opened on a class of 10,000 goods, end to end: the client framework logged in over TCP
// to the demo server, the list screen made and shown (it opens on its first class that holds goods,
// the class of the 10,000) and the first 100 rows' cells read through the grid, against the same
// rows read straight from the dataset that the server's read answers (GetGoodsByClassId decoded,
// the first 100 rows' texts).
#include "ratio_reporter.hpp"

// The server's headers come before Qt's, whose keyword macros they must not see.
#include "kv/testsupport/DemoServer.hpp"

#include "fuGoodsInfo.hpp"
#include "hckvBaseInfoController.hpp"
#include "hckvSystemController.hpp"

#include "kv/client/Framework.hpp"
#include "kv/client/Login.hpp"
#include "kv/client/ModuleManager.hpp"
#include "kv/client/ServiceProxy.hpp"

#include "zembra/data/stream.hpp"
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/transaction.hpp"

#include <QApplication>

#include <filesystem>
#include <iostream>

namespace bench = zembra::bench;
namespace zd = zembra::data;
using namespace kv::client;

namespace {

constexpr int kGoods = 10000;
constexpr std::int64_t kClass = 10702;
constexpr int kShownRows = 100;

struct Client {
    kv::testsupport::DemoServer server{"kvbench-goods-"};
    TkvModuleManager manager{std::filesystem::path("/nonexistent")};
    std::filesystem::path data = std::filesystem::temp_directory_path() / ("kvbench-goods-data-" + std::to_string(::getpid()));

    Client() {
        std::filesystem::create_directories(data);
        qputenv("ZEMBRA_CLIENT_DATA", QByteArray::fromStdString(data.string()));
        server.MakeModule();
        {
            auto att = server.Attach();
            zembra::fb::Transaction tr(att);
            att.executeImmediate(tr, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE G BIGINT; BEGIN "
                                     "WHILE (I < " + std::to_string(kGoods) + ") DO BEGIN G = GEN_ID(GEN_KESTREL_ID, 1); "
                                     "INSERT INTO GOODS (ID_, NAME_, PY_, CODE_, BARCODE, SPECIAL, GOODSCLASS_ID, UNIT, BASEGOODSID, RATE, "
                                     "STOPED, SEQUENCEMANAGE, COSTECC, POSINDEX, REMARK) VALUES (:G, '测试商品' || :I, 'CSSP' || :I, "
                                     "'B' || :I, '69' || (1000000000 + :I), '规格' || MOD(:I, 7), 10702, '个', :G, 1, 0, 0, 2, :I + 100, "
                                     "'备注'); I = I + 1; END END");
            tr.commit();
        }
        const int port = server.Serve();
        TkvFramework::InitFramework(manager);
        Framework().SetServer("127.0.0.1", port);
        auto* system = kv::sysmodule::StartSystemModule();
        Framework().SetInterfaceProvider(system);
        TkvLoginRequest r;
        r.ServerHost = "127.0.0.1";
        r.Port = port;
        r.AccountSet = QString::fromUtf8(kv::server::kDemoProfileName);
        r.User = "0";
        r.Password = "admin";
        if (const auto refusal = LoginObject().TryLogin(r)) throw std::runtime_error(refusal->toStdString());
        system->RegisterModuleActions();
        kv::baseinfo::StartBaseInfoModule()->RegisterModuleActions();
    }
    ~Client() {
        ActionController().CloseAll();
        kv::baseinfo::StopBaseInfoModule();
        Framework().SetInterfaceProvider(nullptr);
        kv::sysmodule::StopSystemModule();
        TkvFramework::Done();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

std::unique_ptr<Client> client;

Client& TheClient() {
    if (!client) client = std::make_unique<Client>();
    return *client;
}

// The server's read of the class, decoded, and the first rows' texts of the columns the list shows.
void BM_DatasetRows(benchmark::State& state) {
    TheClient();
    const auto& columns = kv::baseinfo::GoodsScreen().columns;
    for (auto _ : state) {
        auto sets = zd::readDatasets(ServiceProxy().GetBaseInfoService().GetGoodsByClassId(kClass, false));
        auto& ds = sets.at(0);
        std::vector<int> fields;
        for (const auto& c : columns) fields.push_back(ds.fieldIndex(c.field));
        std::size_t chars = 0;
        for (std::size_t r = 0; r < std::min<std::size_t>(kShownRows, ds.recordCount()); ++r)
            for (int f : fields)
                if (f >= 0) chars += static_cast<std::size_t>(ValueText(ds.visibleRow(r).values[static_cast<std::size_t>(f)]).size());
        benchmark::DoNotOptimize(chars);
    }
}

// The screen: opened by its caption and shown (its first class with goods loaded), the first rows'
// cells read through the grid's model as it shows them; then closed.
void BM_GoodsListOpened(benchmark::State& state) {
    TheClient();
    const QString caption = QStringLiteral("商品信息");
    for (auto _ : state) {
        if (!ActionController().ExecuteAction(caption)) throw std::runtime_error("the goods list did not open");
        auto* form = dynamic_cast<kv::baseinfo::TfmGoodsInfo*>(ActionController().OpenAction(caption)->Form());
        form->resize(1280, 700);
        form->show();
        QApplication::processEvents();
        // the list opens on the first class that holds goods: the class of the 10,000
        auto& model = form->Model();
        if (model.rowCount() != kGoods + 8) throw std::runtime_error("the goods list opened on another class");
        std::size_t chars = 0;
        for (int r = 0; r < kShownRows; ++r)
            for (int c = 0; c < model.columnCount(); ++c) chars += static_cast<std::size_t>(model.data(model.index(r, c)).toString().size());
        benchmark::DoNotOptimize(chars);
        ActionController().CloseAction(caption, false);
    }
}

BENCHMARK(BM_DatasetRows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GoodsListOpened)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::initialize(argc, argv, 5);
    const auto medians = bench::runBenchmarks();
    bench::printRatios(medians, "BM_DatasetRows", {"BM_GoodsListOpened"},
                       "The goods list opened on 10,000 goods, as a ratio to the same rows read from the dataset (goal at most 1.5 x):");
    client.reset();
    return 0;
}
