// The voice page of the real program over the histories users end up with: a long one opens the
// panel without laying out whole texts, and one that cannot be read says why on the page.
#include "NotchCore/Voice/DictationStore.h"

#include "AccessibleTree.h"
#include "VoicePageFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int voicePageTimeout = 30000;

class VoicePageAppX11 : public VoicePageFixture {
protected:
    // The first showing label of the program whose text contains `part`.
    std::optional<AccessibleTree::Info> labelWith(AccessibleTree& tree, const QString& part) {
        const QList<AccessibleTree::Info> found = tree.find([&](const AccessibleTree::Info& one) {
            return one.role == AccessibleTree::label && one.name.contains(part);
        });
        return found.isEmpty() ? std::nullopt : std::optional(found.first());
    }
};

// A long history: 150 entries of 13,000 characters, within the history's budget.
class LongHistoryAppX11 : public VoicePageAppX11 {
protected:
    static constexpr int entries = 150;
    static constexpr int entryLength = 13000;
    // Far more than two lines of a row hold, far less than an entry.
    static constexpr qsizetype tooLong = 2000;

    void arrange(AppProcess& process) override {
        QJsonArray list;
        for (int i = 0; i < entries; ++i) {
            QString text = QStringLiteral("Entry %1:").arg(i);
            while (text.size() < entryLength) {
                text += QStringLiteral(" words of a long dictation that ran on");
            }
            text.truncate(entryLength);
            list.append(QJsonObject{
                {QStringLiteral("id"),
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                {QStringLiteral("text"), text},
                {QStringLiteral("date"), 800000000.0 - i * 60},
                {QStringLiteral("engine"), QStringLiteral("local")},
            });
        }
        QFile file(historyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

        // The probe notes the length of every text the program lays out that is longer than
        // any before it.
        const QString probe = QFileInfo(AppProcess::programPath()).path() +
                              QStringLiteral("/libquillmere-layout-probe.so");
        ASSERT_TRUE(QFileInfo::exists(probe)) << probe.toStdString();
        ASSERT_TRUE(probeFolder.isValid());
        laidOut = probeFolder.filePath(QStringLiteral("laid-out"));
        process.setVariable(QStringLiteral("LD_PRELOAD"), probe);
        process.setVariable(QStringLiteral("QUILLMERE_LAID_OUT"), laidOut);
    }

    // The longest text the program has laid out so far.
    qsizetype longestLaidOut() const {
        QFile file(laidOut);
        qsizetype longest = 0;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                longest = std::max<qsizetype>(longest, line.trimmed().toLongLong());
            }
        }
        return longest;
    }

    QTemporaryDir probeFolder;
    QString laidOut;
};

// What users find in place of the history file.
enum class InPlace { folder, tooLarge };

class UnreadableHistoryAppX11 : public VoicePageAppX11,
                                public testing::WithParamInterface<InPlace> {
protected:
    void arrange(AppProcess&) override {
        if (GetParam() == InPlace::folder) {
            ASSERT_TRUE(QDir().mkpath(historyFile));
            return;
        }
        // A history no program writes, past the size that is read; sparse, so it costs no disk.
        QFile file(historyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(DictationStore::maxFileBytes + 1));
    }
};

} // namespace

TEST_F(LongHistoryAppX11, ThePanelOpensOnItLayingOutOnlyWhatTheRowsShow) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    pumpFor(800);
    desktop.moveTo(notchCentre());
    // The page lists the history once its count shows in the toolbar; a layout of a whole entry
    // is seen the moment it is made, however long the program then takes.
    AccessibleTree tree(world.sessionBus().address(), app->pid());
    const auto listed = [&] {
        return longestLaidOut() >= tooLong ||
               (isOpen() && tree.named(QString::number(entries)).has_value());
    };
    EXPECT_TRUE(pumpUntil(listed, voicePageTimeout)) << tree.error().toStdString() << "\n"
                                                     << app->output().toStdString();
    // Two lines of a row hold a few hundred characters; no row's whole text is laid out.
    EXPECT_GT(longestLaidOut(), 0) << "the probe saw no layout";
    ASSERT_LT(longestLaidOut(), tooLong);
    ASSERT_TRUE(isOpen());
    ASSERT_TRUE(app->isRunning());
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
}

TEST_P(UnreadableHistoryAppX11, ThePageSaysWhyItIsEmpty) {
    openPanel(voicePageTimeout);
    if (HasFatalFailure()) {
        return;
    }
    AccessibleTree tree(world.sessionBus().address(), app->pid());
    const QString cause = GetParam() == InPlace::folder
                              ? QStringLiteral("на месте файла лежит папка")
                              : QStringLiteral("файл больше 8 МиБ");
    std::optional<AccessibleTree::Info> said;
    EXPECT_TRUE(pumpUntil(
        [&] {
            said = labelWith(tree, cause);
            return said.has_value();
        },
        voicePageTimeout))
        << "the page does not name the cause\n"
        << app->output().toStdString();
    if (said) {
        // It names the file too, from the home folder on.
        const QString shown = shownPath(historyFile);
        EXPECT_TRUE(QString(said->name).remove(QChar(0x200B)).contains(shown))
            << said->name.toStdString() << " does not name " << shown.toStdString();
    }
    EXPECT_TRUE(labelWith(tree, QStringLiteral("Историю диктовок не удалось прочитать")))
        << tree.error().toStdString();
    EXPECT_FALSE(labelWith(tree, QStringLiteral("Пока ничего не надиктовано")));
    keepPicture(notchImage(), GetParam() == InPlace::folder
                                  ? QStringLiteral("voice-page-history-folder")
                                  : QStringLiteral("voice-page-history-too-large"));

    // The file stays as it was: nothing was written over it.
    const QFileInfo kept(historyFile);
    EXPECT_EQ(kept.isDir(), GetParam() == InPlace::folder);
    if (GetParam() == InPlace::tooLarge) {
        EXPECT_EQ(kept.size(), DictationStore::maxFileBytes + 1);
    }
    ASSERT_TRUE(app->isRunning());
}

INSTANTIATE_TEST_SUITE_P(InPlace, UnreadableHistoryAppX11,
                         testing::Values(InPlace::folder, InPlace::tooLarge),
                         [](const testing::TestParamInfo<InPlace>& info) {
                             return info.param == InPlace::folder ? "Folder" : "TooLarge";
                         });
