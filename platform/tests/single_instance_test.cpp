/*
 * Tests the single-instance guard both in this process and across real runs of the probe program.
 * A second acquire under the same name and folder fails and raises one restore request in the
 * holder. Other names are independent, and a release or a killed holder lets the next start win.
 * The restore socket accepts only the name followed by a newline. The process tests read the
 * probe's exit code 3 and its printed lines.
 */
#include "platform/single_instance.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_app.h"

#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using platform::testing::app;
using platform::testing::TempFolder;
using platform::testing::waitFor;

// Serves as the guard name, and with a newline it is the token the restore channel expects; the
// lock and socket files are named after it.
const char* const kName = "_VX_MOTION_SORVINT_ONNMESSAGE";

TEST(SingleInstance, SecondStartIsRefusedAndTheFirstIsAskedToRestore) {
    app();
    TempFolder folder("platform_si_inproc");
    platform::SingleInstance first(kName, folder.path());
    int restores = 0;
    first.onRestoreRequest([&] { ++restores; });
    ASSERT_TRUE(first.acquire());

    platform::SingleInstance second(kName, folder.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isFirst());
    // The second guard's failed acquire is what reaches the first; the request comes through the
    // event loop, hence waitFor.
    ASSERT_TRUE(waitFor([&] { return restores == 1; }));

    // Another program's guard is independent.
    platform::SingleInstance other("_VX_PONTEL_ONNMESSAGE", folder.path());
    EXPECT_TRUE(other.acquire());

    // Once the name is released the next guard holds it, and a successful acquire sends no restore
    // request, so the count stays 1.
    first.release();
    platform::SingleInstance third(kName, folder.path());
    EXPECT_TRUE(third.acquire());
    EXPECT_EQ(restores, 1);
}

TEST(SingleInstance, RestoreChannelDropsAnythingButItsToken) {
    app();
    TempFolder folder("platform_si_token");
    platform::SingleInstance first(kName, folder.path());
    int restores = 0;
    first.onRestoreRequest([&] { ++restores; });
    ASSERT_TRUE(first.acquire());
    // The socket sits in the guard's folder as the name plus ".socket", so the test can connect to
    // it directly.
    const QString socketPath = QString::fromStdString((folder.path() / (std::string(kName) + ".socket")).string());

    // The three rejects are another guard's name, a megabyte with no newline, and a name differing
    // only in its last character.
    const QByteArray wrong[] = {QByteArray("_VX_PONTEL_ONNMESSAGE\n"), QByteArray(1 << 20, 'x'),
                                QByteArray("_VX_MOTION_SORVINT_ONNMESSAGX\n")};
    for (const QByteArray& bytes : wrong) {
        QLocalSocket peer;
        peer.connectToServer(socketPath);
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(bytes);
        // The running copy hangs up as soon as the bytes stop matching.
        ASSERT_TRUE(waitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(restores, 0);

    // The exact name and a newline on a fresh connection is the message counted as a restore
    // request.
    QLocalSocket peer;
    peer.connectToServer(socketPath);
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write(QByteArray(kName) + "\n");
    ASSERT_TRUE(waitFor([&] { return restores == 1; }));
}

// Reads lines from a probe until `line` arrives or time runs out.
bool waitForLine(QProcess& process, const QByteArray& line, int ms = 10000) {
    // Lines already buffered are checked before each wait, and a probe that has exited returns
    // false at once instead of waiting out the deadline.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (process.canReadLine())
            if (process.readLine().trimmed() == line)
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        // The max keeps each wait at least 1 ms as the deadline runs out.
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

TEST(SingleInstance, RealProcessesSecondExitsFirstRestoresKilledFirstReleases) {
    app();
    TempFolder folder("platform_si_proc");
    const QStringList args = {QString::fromStdString(folder.path().string()), kName};

    QProcess first;
    // ST_PLATFORM_PROBE names the probe program to start.
    first.start(ST_PLATFORM_PROBE, args);
    ASSERT_TRUE(waitForLine(first, "first"));

    QProcess second;
    second.start(ST_PLATFORM_PROBE, args);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_TRUE(second.readAllStandardOutput().contains("second"));
    EXPECT_TRUE(waitForLine(first, "restore"));

    // The probe dies without releasing, so the third start succeeding shows that the holder's
    // death alone frees the name.
    first.kill();  // no chance to clean up
    ASSERT_TRUE(first.waitForFinished(15000));

    QProcess third;
    third.start(ST_PLATFORM_PROBE, args);
    ASSERT_TRUE(waitForLine(third, "first"));
    // A normal exit with code 0 shows that the probe's loop ended on the signal and main returned,
    // rather than the process being killed by it.
    third.terminate();
    ASSERT_TRUE(third.waitForFinished(15000));
    EXPECT_EQ(third.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third.exitCode(), 0);
}

// The guard's default folder follows HOME: a run with another HOME is
// another user's and starts as the first copy; with the same HOME it is the second.
TEST(SingleInstance, EachHomeHasItsOwnGuard) {
    app();
    TempFolder homeA("platform_si_home_a"), homeB("platform_si_home_b");
    auto start = [](QProcess& probe, const TempFolder& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        probe.setProcessEnvironment(env);
        probe.start(ST_PLATFORM_PROBE, {QString(), kName});
    };
    QProcess first;
    start(first, homeA);
    ASSERT_TRUE(waitForLine(first, "first"));
    // An empty folder argument makes the probe use its default folder, which lands at
    // HOME/vx_run_time with the lock file there.
    EXPECT_TRUE(std::filesystem::exists(homeA.path() / "vx_run_time" / (std::string(kName) + ".lock")));

    QProcess otherHome;
    start(otherHome, homeB);
    EXPECT_TRUE(waitForLine(otherHome, "first"));
    EXPECT_TRUE(std::filesystem::exists(homeB.path() / "vx_run_time" / (std::string(kName) + ".lock")));

    QProcess sameHome;
    start(sameHome, homeA);
    ASSERT_TRUE(sameHome.waitForFinished(15000));
    EXPECT_EQ(sameHome.exitCode(), 3);
    // The start with the same HOME found first's guard, so first gets the restore request.
    EXPECT_TRUE(waitForLine(first, "restore"));

    for (QProcess* p : {&first, &otherHome}) {
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(15000));
        EXPECT_EQ(p->exitCode(), 0);
    }
}

// "asked" comes from the dialog's cancel handler, so its absence shows that the signal ended the
// loop without going through cancel, and "ended" shows that main carried on after the loop.
TEST(Application, TerminationSignalEndsTheLoopWithoutAsking) {
    app();
    TempFolder folder("platform_si_signal");
    QProcess probe;
    probe.start(ST_PLATFORM_PROBE, {QString::fromStdString(folder.path().string()), kName});
    ASSERT_TRUE(waitForLine(probe, "first"));
    probe.terminate();
    ASSERT_TRUE(probe.waitForFinished(15000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    QByteArray rest = probe.readAllStandardOutput();
    EXPECT_TRUE(rest.contains("ended"));
    EXPECT_FALSE(rest.contains("asked"));
}

}  // namespace
