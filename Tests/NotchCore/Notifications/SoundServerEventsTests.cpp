// The tests' follower of a sound server's events hears what happens once it is made, also when its
// pactl is slow to subscribe (a busy machine): an event in between would otherwise go unseen.
#include "PrivateSoundServer.h"
#include "SoundServerEvents.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(SoundServerEvents, HearsAnEventRightAfterItsMakingWhenItsSubscriptionComesLate) {
    test::PrivateSoundServer server({{QStringLiteral("speakers"), QStringLiteral("Speakers")}});
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    ASSERT_FALSE(pactl.isEmpty());

    // A pactl whose subscription connects three seconds late; every other call is at once.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile slow(bin.filePath(QStringLiteral("pactl")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write(QStringLiteral("#!/bin/sh\n[ \"$1\" = subscribe ] && sleep 3\nexec '%1' \"$@\"\n")
                   .arg(pactl)
                   .toUtf8());
    slow.close();
    slow.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = server.clientEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       bin.path() + u':' + environment.value(QStringLiteral("PATH")));
    // QProcess looks the program up on this process's own PATH.
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", environment.value(QStringLiteral("PATH")).toLocal8Bit());

    test::SoundServerEvents events(environment);
    ASSERT_TRUE(events.listening());
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=late")}));
    EXPECT_TRUE(events.await("'new' on sink #"));
}
