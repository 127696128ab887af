#include "emulator/app/tests/emulator_fixture.h"

#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace sorvint_test;

constexpr const char* kName = "_VX_MOTION_SORVINT_ONNMESSAGE";

// True while a copy run with this HOME listens for restore requests.
// Connecting never takes the guard, so it cannot race the copy that is starting.
bool runningCopyListens(const std::filesystem::path& home) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString((home / "vx_run_time" / (std::string(kName) + ".socket")).string()));
    return socket.waitForConnected(200);
}

TEST(SingleInstance, ASecondStartEndsAtOnceAndLeavesTheFirstRunning) {
    app();
    TempFolder folder, home;
    // No fixed listening port, so nothing else on the machine is in the way.
    sorvint::PersistentSet config;
    config.hubListenerPort = 0;
    ASSERT_TRUE(sorvint::saveConfig(folder.path() / sorvint::kConfigFileName, config, [](const std::string&) {}));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    first.start(QStringLiteral(ST_SORVINT), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&home] { return runningCopyListens(home.path()); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    second.start(QStringLiteral(ST_SORVINT), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();  // ends the event loop without asking
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
