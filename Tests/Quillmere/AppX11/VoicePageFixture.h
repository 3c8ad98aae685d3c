#pragma once

// The real program with the voice module alone, so that the panel opens on its page, over the
// history file a test leaves in `arrange`; the program publishes its accessible objects on the
// world's session bus.
#include "AccessibleTree.h"
#include "WalkFixture.h"

#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Voice/DictationStore.h"

#include <QDir>
#include <QFile>
#include <QLatin1Char>
#include <QRect>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace quillmere::test {

class VoicePageFixture : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        for (NotchModule module : OptionTraits<NotchModule>::cases) {
            process.setSetting(Preferences::Keys::module(module), module == NotchModule::voice);
        }
        launcher = std::make_unique<AccessibilityLauncher>(world.sessionBus().address());
        ASSERT_TRUE(launcher->isRunning()) << launcher->error().toStdString();
        process.setVariable(QLatin1String(AccessibilityLauncher::alwaysOn), QStringLiteral("1"));
        dataFolder = process.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                     QStringLiteral("/Quillmere");
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        historyFile = dataFolder + QLatin1Char('/') + QLatin1String(DictationStore::fileName);
        arrange(process);
    }
    virtual void arrange(AppProcess&) {}

    // For `arrange`: a history of two entries.
    void writeTwoEntries() const {
        QFile file(historyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DictationStore::encode(
            {DictationEntry{QUuid::createUuid(), QStringLiteral("Перезвонить Ольге"), 800000100,
                            QStringLiteral("local")},
             DictationEntry{QUuid::createUuid(), QStringLiteral("Купить билеты"), 800000000,
                            QStringLiteral("local")}}));
    }
    // The page's toolbar button that clears the history: the unnamed button on the toolbar's
    // line, at its end.
    static std::optional<QRect> clearButton(AccessibleTree& tree) {
        std::optional<QRect> best;
        for (const AccessibleTree::Info& one : tree.find([](const AccessibleTree::Info& info) {
                 return info.role == AccessibleTree::pushButton && info.name.isEmpty();
             })) {
            const std::optional<QRect> box = tree.extents(one.node);
            if (!box || box->isEmpty()) {
                continue;
            }
            if (!best || box->top() < best->top() - 4 ||
                (std::abs(box->top() - best->top()) <= 4 && box->left() > best->left())) {
                best = box;
            }
        }
        return best;
    }

    // `path` as the page names it: from the home folder on.
    QString shownPath(const QString& path) const {
        const QString home = app->environment().value(QStringLiteral("HOME"));
        return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size())
                                                        : path;
    }

    std::unique_ptr<AccessibilityLauncher> launcher;
    QString dataFolder;
    QString historyFile;
};

} // namespace quillmere::test
