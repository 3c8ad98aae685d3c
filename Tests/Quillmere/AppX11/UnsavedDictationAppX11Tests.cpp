// The voice page of the real program when the history's file is taken out of reach while it runs:
// a change the history cannot write is announced with its cause and the file, "Save" writes
// nothing over what stands there, and the program writes the change by itself once the file is
// back.
#include "NotchCore/Voice/DictationStore.h"

#include "AccessibleTree.h"
#include "QtPrinters.h"
#include "VoicePageFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdio.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int unsavedTimeout = 30000;

class UnsavedDictationAppX11 : public VoicePageFixture {
protected:
    // A history of two entries.
    void arrange(AppProcess&) override {
        aside = dataFolder + QStringLiteral("/kept-by-the-test.json");
        ASSERT_NO_FATAL_FAILURE(writeTwoEntries());
        ASSERT_TRUE(QFile::setPermissions(historyFile, QFile::ReadOwner | QFile::WriteOwner));
    }

    // The first showing label whose text, without its break hints, contains `part`.
    std::optional<AccessibleTree::Info> labelSaying(AccessibleTree& tree, const QString& part) {
        const QList<AccessibleTree::Info> found = tree.find([&](const AccessibleTree::Info& one) {
            return one.role == AccessibleTree::label &&
                   QString(one.name).remove(QChar(0x200B)).contains(part);
        });
        return found.isEmpty() ? std::nullopt : std::optional(found.first());
    }

    QString aside;
};

} // namespace

TEST_F(UnsavedDictationAppX11, AClearingTheFileCannotTakeIsAnnouncedAndWrittenOnceItIsBack) {
    ASSERT_NO_FATAL_FAILURE(openPanel(unsavedTimeout));
    AccessibleTree tree(world.sessionBus().address(), app->pid());
    ASSERT_TRUE(
        pumpUntil([&] { return tree.named(QStringLiteral("2")).has_value(); }, unsavedTimeout))
        << "the page does not list the history\n"
        << tree.error().toStdString() << app->output().toStdString();

    // A folder takes the file's place while the program runs; the earlier file waits aside.
    ASSERT_TRUE(QFile::rename(historyFile, aside));
    ASSERT_TRUE(QDir().mkpath(historyFile));
    const std::optional<QRect> clear = clearButton(tree);
    ASSERT_TRUE(clear.has_value()) << tree.error().toStdString();
    desktop.moveTo(clear->center());
    pumpFor(150);
    desktop.click();

    std::optional<AccessibleTree::Info> banner;
    EXPECT_TRUE(pumpUntil(
        [&] {
            banner = labelSaying(tree, QStringLiteral("Диктовки не записаны на диск"));
            return banner.has_value();
        },
        unsavedTimeout))
        << "no word that the history is not on disk\n"
        << app->output().toStdString();
    if (banner) {
        const QString said = QString(banner->name).remove(QChar(0x200B));
        const QString shown = shownPath(historyFile);
        EXPECT_TRUE(said.contains(QStringLiteral("на месте файла лежит папка")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(shown))
            << said.toStdString() << " does not name " << shown.toStdString();
    }
    // The picture once the panel has drawn what it says.
    pumpFor(600);
    keepPicture(notchImage(), QStringLiteral("voice-page-history-unsaved-walk"));
    EXPECT_TRUE(QFileInfo(historyFile).isDir()) << "nothing written over the folder";

    // "Save" while the folder is still there: nothing is written over it and the banner stays.
    const std::optional<AccessibleTree::Info> save =
        tree.named(QStringLiteral("Сохранить"), AccessibleTree::pushButton);
    ASSERT_TRUE(save.has_value()) << tree.error().toStdString();
    ASSERT_TRUE(tree.activate(save->node)) << tree.error().toStdString();
    pumpFor(300);
    EXPECT_TRUE(QFileInfo(historyFile).isDir());
    EXPECT_TRUE(labelSaying(tree, QStringLiteral("Диктовки не записаны на диск")).has_value());

    // The earlier file takes the folder's place in one step, as a restore from a backup would:
    // the program's own retries write the clearing through it, with no press.
    ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(aside).constData(), AT_FDCWD,
                          QFile::encodeName(historyFile).constData(), RENAME_EXCHANGE),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(QDir(aside).removeRecursively());
    EXPECT_TRUE(pumpUntil(
        [&] { return !labelSaying(tree, QStringLiteral("Диктовки не записаны на диск")); },
        unsavedTimeout))
        << "the banner stays\n"
        << app->output().toStdString();
    EXPECT_TRUE(pumpUntil(
        [&] { return labelSaying(tree, QStringLiteral("Пока ничего не надиктовано")).has_value(); },
        unsavedTimeout));
    // No file, or one with an empty list (the same to the next start).
    QFile stored(historyFile);
    std::optional<QList<DictationEntry>> left = QList<DictationEntry>();
    if (stored.exists()) {
        left = stored.open(QIODevice::ReadOnly) ? DictationStore::decode(stored.readAll())
                                                : std::nullopt;
    }
    EXPECT_EQ(left, QList<DictationEntry>()) << "the clearing reached the file";
    // The log says it once, with the system's cause, and again when the history is on disk.
    EXPECT_TRUE(app->waitForOutput(QByteArrayLiteral("История диктовок снова записана на диск"),
                                   unsavedTimeout))
        << app->output().toStdString();
    const QString log = QString::fromUtf8(app->output());
    EXPECT_EQ(log.count(QStringLiteral("История диктовок не записана")), 1) << log.toStdString();
    ASSERT_TRUE(app->isRunning());
}
