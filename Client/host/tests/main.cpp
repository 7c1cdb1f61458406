// Every client test program (the host's and the modules') runs with a QApplication (offscreen) around
// GoogleTest. ZEMBRA_IDLE_UPDATE_MS sets how often open screens refresh their commands while idle:
// run the suites with it very long and very short to show that no case leans on that refresh.
#include <gtest/gtest.h>

#include "fuActionForm.hpp"

#include "kv/client/Application.hpp"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    kv::client::TkvApplication app(argc, argv);
    if (const int idle = qEnvironmentVariableIntValue("ZEMBRA_IDLE_UPDATE_MS"); idle > 0) kv::baseforms::SetIdleUpdateInterval(idle);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
