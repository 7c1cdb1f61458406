// The service registry and the service definition: names in any case, unknown names refused by
// name, the definition file of the client version fetched once over the channel and kept, a damaged
// file replaced, and by-name requests checked against that definition before anything is sent.
#include "SystemFixture.hpp"

#include <fstream>
#include <sstream>

namespace kvsystemtest {
namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class Definition : public SystemClient {
protected:
    void SetUp() override {
        QCoreApplication::setApplicationVersion("5.0.1.2");
        SystemClient::SetUp();
        // The login loaded the lookup tables, which fetched the definition: this start has none.
        fs::remove_all(File().parent_path());
        Restart();
    }
    void TearDown() override {
        SystemClient::TearDown();
        QCoreApplication::setApplicationVersion(QString());
    }
    // A new start of the module, every service counted on the way to the server.
    void Restart() {
        Framework().SetInterfaceProvider(nullptr);
        StopSystemModule();
        controller = StartSystemModule();
        Framework().SetInterfaceProvider(controller);
        counting = std::make_unique<CountingChannel>(Framework().Channel());
        SystemGlobals().dmServices->SetChannel(counting.get());
    }
    TkvRemoteService& Service(const char* name) { return Framework().GetSystemInterface().GetRemoteServiceByName(name); }
    fs::path File() const { return data.Path() / "rodl" / "kvLibrary.5.0.1.2.rodl"; }
    std::unique_ptr<CountingChannel> counting;
};

TEST_F(Definition, ServicesAreFoundInAnyCaseAndAnUnknownNameIsRefusedByName) {
    IkvClientSystem& system = Framework().GetSystemInterface();
    EXPECT_EQ(&system.GetRemoteServiceByName("KVSYSTEMSERVICE"), &system.GetRemoteServiceByName("kvSystemService"));
    EXPECT_EQ(system.GetRemoteServiceByName("kvsystemservice").objectName(), QStringLiteral("SystemService"));
    EXPECT_EQ(SystemGlobals().dmServices->Services().size(), 16u);
    try {
        system.GetRemoteServiceByName("kvNoSuchService");
        FAIL() << "an unknown service was answered";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("kvNoSuchService"), std::string::npos) << e.what();
    }
    // The framework's typed proxies take the registry's channel.
    counting->operations.clear();
    (void)ServiceProxy().GetSystemService().GetId();
    EXPECT_EQ(counting->operations, std::vector<std::string>{"kvSystemService.GetId"});
}

TEST_F(Definition, TheFileOfTheClientVersionIsFetchedOnceKeptAndReplacedWhenDamaged) {
    ASSERT_FALSE(fs::exists(File()));
    EXPECT_EQ(Service("kvSystemService").Call("GetStepId", {{"AStep", rm::Variant(std::int32_t(3))}}).Value("Result").isEmpty(), false);
    EXPECT_EQ(counting->Count("kvService.GetServerRODL"), 1);
    ASSERT_TRUE(fs::exists(File()));
    EXPECT_EQ(ReadFile(File()), std::string(::kvLibrary::library().definition));  // as the server sent it
    (void)Service("kvService").Call("GetServerTime");
    EXPECT_EQ(counting->Count("kvService.GetServerRODL"), 1);  // once per process

    Restart();  // the next start reads the file
    (void)Service("kvSystemService").Call("GetId");
    EXPECT_EQ(counting->Count("kvService.GetServerRODL"), 0);
    EXPECT_EQ(counting->Count("kvSystemService.GetId"), 1);

    WriteFile(File(), "<library name=\"kvLibrary\"><service name=");  // damaged
    Restart();
    (void)Service("kvSystemService").Call("GetId");
    EXPECT_EQ(counting->Count("kvService.GetServerRODL"), 1);
    EXPECT_EQ(ReadFile(File()), std::string(::kvLibrary::library().definition));
}

TEST_F(Definition, AFailedFetchReportsItsCauseAndTheNextRequestTriesAgain) {
    counting->fail = true;
    try {
        (void)Service("kvSystemService").Call("GetId");
        FAIL() << "the request went without a definition";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("取得RODL失败！服务器没有响应"));
    }
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_TRUE(fs::exists(File().parent_path()));  // the folder is made all the same
    counting->fail = false;
    (void)Service("kvSystemService").Call("GetId");
    EXPECT_EQ(counting->Count("kvService.GetServerRODL"), 2);
}

TEST_F(Definition, ARequestTheKeptDefinitionDoesNotKnowIsRefusedBeforeAnythingIsSent) {
    // A kept definition whose system service lacks GetServerTime and whose GetStepId takes ACount.
    std::string text(::kvLibrary::library().definition);
    const auto service = text.find("<service name=\"kvSystemService\"");
    ASSERT_NE(service, std::string::npos);
    const auto op = text.find("<operation name=\"GetServerTime\" ", service);
    text.erase(op, text.find("</operation>", op) + 12 - op);
    const auto step = text.find("<operation name=\"GetStepId\" ", service);
    const auto param = text.find("name=\"AStep\"", step);
    text.replace(param, 12, "name=\"ACount\"");
    WriteFile(File(), text);
    Restart();

    EXPECT_THROW(Service("kvSystemService").Call("GetServerTime"), TkvRemoteCallError);
    EXPECT_THROW(Service("kvSystemService").Call("GetStepId", {{"AStep", rm::Variant(std::int32_t(2))}}), TkvRemoteCallError);
    EXPECT_THROW(Service("kvSystemService").Call("GetId", {{"ANoSuch", rm::Variant(std::int32_t(1))}}), TkvRemoteCallError);
    EXPECT_THROW(Service("kvNoSuchService"), std::exception);
    EXPECT_TRUE(counting->operations.empty());
    // The framework's by-name requests follow the same definition.
    EXPECT_THROW(CallRemote(Framework().Channel(), "kvSystemService", "GetServerTime"), TkvRemoteCallError);
    EXPECT_TRUE(counting->operations.empty());
}

TEST(ServiceDefinition, SignaturesReadFromTheTextAreTheBuiltLibrarysOwn) {
    const auto definition = TkvServiceDefinition::BuiltIn();
    int compared = 0;
    for (const auto& service : ::kvLibrary::library().services) {
        if (service.isAbstract) continue;
        for (const auto& op : service.operations) {
            std::unique_ptr<TkvRemoteOperation> resolved;
            try {
                resolved = std::make_unique<TkvRemoteOperation>(service.name, op.name, definition);
            } catch (const TkvRemoteCallError&) {
                continue;  // structures cannot go by name
            }
            EXPECT_EQ(resolved->Signature(), op.signature) << service.name << "." << op.name;
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
    EXPECT_THROW(TkvServiceDefinition("not a definition"), TkvRemoteCallError);
    EXPECT_THROW(TkvServiceDefinition("<library name=\"x\"/>"), TkvRemoteCallError);
}

} // namespace
} // namespace kvsystemtest
