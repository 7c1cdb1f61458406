/*
 * Checks how the two class factories hand out service instances: one makes an instance per
 * acquire, the other lends from a pool of fixed size and takes instances back when a lease is
 * reset. The creators are lambdas that count or fail on demand, so a test can tell a new instance
 * from a reused one.
 */
#include "zembra/remoting/class_factory.hpp"
#include "zembra/remoting/runtime_errors.hpp"

#include <gtest/gtest.h>

namespace rm = zembra::remoting;

namespace {
struct Counted : rm::IService {
  explicit Counted(int n) : number(n) {}
  int number;
};
}  // namespace

TEST(ClassFactory, PerCallMakesAFreshInstanceEachTime) {
  int made = 0;
  rm::PerCallClassFactory factory([&] { return std::make_unique<Counted>(++made); });
  auto a = factory.acquire();
  auto b = factory.acquire();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(made, 2);
}

TEST(ClassFactory, PoolMakesOnDemandReusesAndRefusesWhenAllAreLent) {
  int made = 0;
  rm::PooledClassFactory factory("Svc", [&] { return std::make_unique<Counted>(++made); }, 2);
  EXPECT_EQ(factory.created(), 0u);  // nothing made in advance
  // Both leases must stay alive up to the third acquire: the pool of two is used up only while a
  // and b are held.
  auto a = factory.acquire();
  auto b = factory.acquire();
  EXPECT_EQ(factory.lent(), 2u);
  try {
    factory.acquire();
    FAIL() << "a third instance was lent from a pool of two";
  } catch (const rm::RemoteException& e) {
    EXPECT_EQ(e.className(), rm::error_class::kPoolExhausted);
    EXPECT_NE(std::string(e.what()).find("Svc"), std::string::npos);
  }
  rm::IService* first = a.get();
  a.reset();
  auto c = factory.acquire();
  EXPECT_EQ(c.get(), first);  // the instance given back serves the next call
  EXPECT_EQ(made, 2);
  EXPECT_EQ(factory.created(), 2u);
}

TEST(ClassFactory, ACreatorThatFailsGivesItsPlaceBack) {
  bool fail = true;
  rm::PooledClassFactory factory("Svc", [&]() -> std::unique_ptr<rm::IService> {
    if (fail) throw std::runtime_error("cannot make it");
    return std::make_unique<Counted>(1);
  }, 1);
  // With room for one instance, a place still taken by the failed creation would make the acquire
  // at the end of this test fail too.
  EXPECT_THROW(factory.acquire(), std::runtime_error);
  EXPECT_EQ(factory.created(), 0u);
  EXPECT_EQ(factory.lent(), 0u);
  fail = false;
  EXPECT_TRUE(factory.acquire());
}

TEST(ClassFactory, LeaseOutlivesItsFactory) {
  std::shared_ptr<rm::IService> lease;
  {
    rm::PooledClassFactory factory("Svc", [] { return std::make_unique<Counted>(1); }, 1);
    lease = factory.acquire();
  }
  EXPECT_EQ(static_cast<Counted&>(*lease).number, 1);
  lease.reset();  // goes back to a pool nobody else holds: freed, no crash
}
