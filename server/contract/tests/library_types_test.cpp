// The generated kvLibrary: every type through the codec, and the registry.
#include "kvLibrary.hpp"

#define ROUNDTRIP_NAMESPACE kvLibrary
#define ROUNDTRIP_REFLECT "kvLibrary_Reflect.hpp"
#include "roundtrip.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "zembra/testing/TestPaths.hpp"

using namespace zembra::remoting;
using namespace kvLibrary;

TEST(kvLibraryDefinition, EveryTypeRoundTripsWithEdgeValues) { roundtrip::runWholeDefinition(); }

TEST(kvLibraryDefinition, RegistryHoldsServicesInInterfaceOrderAndTheDefinitionText) {
  const LibraryInfo& lib = library();
  EXPECT_EQ(lib.name, "kvLibrary");
  EXPECT_EQ(lib.uid, Guid::parse("{50484D8D-E912-4147-9030-92DB277F858C}"));
  EXPECT_EQ(lib.version, "3.0");
  EXPECT_EQ(lib.services.size(), 22u);
  std::size_t served = 0;
  for (const ServiceInfo& s : lib.services) {
    SCOPED_TRACE(std::string(s.name));
    // Comparing addresses shows that the lookup returns the registry's own entry and that no two
    // services share an interface UID.
    EXPECT_EQ(lib.findServiceByInterfaceUid(s.interfaceUid), &s);
    // A service is abstract exactly when it has no proxy factory.
    EXPECT_EQ(s.isAbstract, s.createProxy == nullptr);
    // Adds 1 for a service that is not abstract; with 22 services and 17 expected below, 5 are
    // abstract.
    served += !s.isAbstract;
    for (const OperationInfo& op : s.operations) EXPECT_NE(op.invoke, nullptr);
  }
  EXPECT_EQ(served, 17u);
  // the interface's own operation k follows the inherited ones
  const ServiceInfo* kv = lib.findService("kvService");
  ASSERT_NE(kv, nullptr);
  EXPECT_EQ(kv->operations[14].name, "GetConnections");
  EXPECT_EQ(kv->operations[0].name, "GetSchema");
  const ServiceInfo* login = lib.findServiceByInterfaceUid(Guid::parse("{FC123F75-3AC1-40C9-9EB8-11FCE38524C3}"));
  ASSERT_NE(login, nullptr);
  // ASSERT, because the lines below index up to 5.
  ASSERT_EQ(login->operations.size(), 6u);
  EXPECT_EQ(login->operations[0].name, "Logout");
  EXPECT_EQ(login->operations[1].name, "Login");
  EXPECT_EQ(login->operations[2].name, "ClientLogin");
  EXPECT_EQ(login->operations[3].name, "IsUserLogin");
  EXPECT_EQ(login->operations[4].name, "GetLoginShops");
  EXPECT_EQ(login->operations[5].name, "ClientLoginToShop");
  EXPECT_TRUE(lib.findService("kvBusinessService")->operations.size() == kv->operations.size() - 13);

  // Binary mode keeps line ends as they are on disk, since the comparison with the built-in text
  // is byte for byte.
  std::ifstream file(zembra::testing::TestPath("LibraryXml"), std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened leaves the text empty, so the comparison fails instead of passing
  // unnoticed.
  text << file.rdbuf();
  EXPECT_EQ(lib.definition, text.str());
}

