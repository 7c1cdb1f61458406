// The generator against a small definition that holds every shape it must handle.
#include "kvFixture.hpp"

#define ROUNDTRIP_NAMESPACE kvFixture
#define ROUNDTRIP_REFLECT "kvFixture_Reflect.hpp"
#include "roundtrip.hpp"

#include <gtest/gtest.h>

TEST(FixtureDefinition, EveryTypeRoundTripsWithEdgeValues) { roundtrip::runWholeDefinition(); }
