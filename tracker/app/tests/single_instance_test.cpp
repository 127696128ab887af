// One tracker per user: a second start restores the running window and ends.

#include "platform/single_instance.h"
#include "tracker/app/tests/test_app.h"

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace tracker_app_test;

// runningCopyListens builds the real program's socket path from this name, so the process test
// only gets past its wait if the program uses the same name.
constexpr const char* kName = "_VX_PONTEL_ONNMESSAGE";

// True while a copy run with this HOME listens for restore requests; connecting never takes the guard.
bool runningCopyListens(const std::filesystem::path& home) {
    QLocalSocket socket;
    // The socket lives at HOME/vx_run_time/<name>.socket, so the HOME given to the child process
    // decides where this looks.
    socket.connectToServer(QString::fromStdString((home / "vx_run_time" / (std::string(kName) + ".socket")).string()));
    // Each attempt is capped at 200 ms so that waitFor can poll many times within its own limit.
    return socket.waitForConnected(200);
}

TEST(TrackerSingleInstance, RestoreRequestShowsTheHiddenWindow) {
    DialogFixture f;
    TempFolder lockFolder;
    // Both guards share a fresh lock folder, so only the two guards in this test compete.
    platform::SingleInstance first(kName, lockFolder.path());
    ASSERT_TRUE(first.acquire());
    first.onRestoreRequest([&f] { f.dialog().onRestoreRequest(); });
    f.dialog().hide();
    ASSERT_FALSE(f.dialog().isVisible());

    platform::SingleInstance second(kName, lockFolder.path());
    // The failed acquire is expected to send a restore request to first, so the check below polls
    // for its effect instead of testing once.
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(waitFor([&f] { return f.dialog().isVisible() && !f.dialog().isMinimized(); }));
}

TEST(TrackerSingleInstance, RestoreRequestBringsBackTheWindowThatStartedMinimisedActive) {
    DialogFixture f;
    TempFolder lockFolder;
    platform::SingleInstance first(kName, lockFolder.path());
    ASSERT_TRUE(first.acquire());
    first.onRestoreRequest([&f] { f.dialog().onRestoreRequest(); });
    f.dialog().show();  // the program's start
    QCoreApplication::processEvents();
    // Showing the window at start leaves it either hidden or minimised, and this precondition
    // accepts both.
    ASSERT_TRUE(!f.dialog().isVisible() || f.dialog().isMinimized());

    platform::SingleInstance second(kName, lockFolder.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(waitFor([&f] {
        // Unlike the previous test, this one also requires the window to become the active one.
        return f.dialog().isVisible() && !f.dialog().isMinimized() &&
               QApplication::activeWindow() == f.dialog().widget();
    }));
}

TEST(TrackerSingleInstance, ASecondProgramEndsAtOnceWithStatusZero) {
    app();
    TempFolder folder, home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform, the child processes need no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Giving the children their own HOME keeps their socket apart from any other tracker the user
    // is running.
    env.insert("HOME", QString::fromStdString(home.path().string()));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    first.start(QStringLiteral(ST_TRACKER), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // waitForStarted only means the process was launched. Waiting for the socket makes sure first
    // holds the guard before second starts.
    ASSERT_TRUE(waitFor([&home] { return runningCopyListens(home.path()); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    second.start(QStringLiteral(ST_TRACKER), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The first copy must still be running after the second has ended.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();  // ends the event loop without asking, so nothing is saved
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    // No settings file appearing is what shows that terminate skipped saving.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pontel_local_settings.xml"));
}

}  // namespace
