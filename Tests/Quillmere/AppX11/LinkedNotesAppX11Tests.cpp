// A notes file kept in a dotfiles folder and linked into the data folder, as GNU stow leaves it:
// the user deletes its only note with the row's remove button in the real program.
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "FileBytes.h"
#include "NotchOnDesktop.h"
#include "Pump.h"
#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// In the open panel on the notes page: the middle of the first row, which holds a title and a
// second line, and the remove button at its right, which shows while the pointer is on the row.
const QPoint linkedFirstRow(246, 83);
const QPoint linkedRemoveButton(447, 79);

} // namespace

TEST(LinkedNotesAppX11, DeletingTheOnlyNoteEmptiesTheLinkedFileAndKeepsTheLink) {
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    const QPoint away(desktop.screenSize().width() / 2, desktop.screenSize().height() - 100);
    desktop.moveTo(away);

    // The notes alone, so that the panel opens on them.
    AppProcess app{QString()};
    for (NotchModule module : OptionTraits<NotchModule>::cases) {
        app.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
    }
    const QString home = app.environment().value(QStringLiteral("HOME"));
    const QString data =
        app.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
    const QString kept = home + QStringLiteral("/dotfiles/q/notes.json");
    const QString linked = data + QStringLiteral("/notes.json");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).absolutePath()));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(NoteJson::encode(
                       {Note(QUuid::createUuid(), QStringLiteral("Покупки\nмолоко"), 100, 100)})
                       .value());
    }
    const QByteArray relative =
        QFile::encodeName(QDir(data).relativeFilePath(kept)); // ../../home/dotfiles/q/notes.json
    ASSERT_EQ(::symlink(relative.constData(), QFile::encodeName(linked).constData()), 0);
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    NotchOnDesktop notch(desktop, app.pid());
    ASSERT_TRUE(notch.find()) << app.output().toStdString();
    ASSERT_TRUE(notch.open()) << "the panel opens under the pointer";
    // Open and at rest: the same size twice in a row.
    ASSERT_TRUE(notch.rest());
    const QPoint panel = notch.drawn().topLeft();
    desktop.moveTo(panel + linkedFirstRow);
    pumpFor(600);
    desktop.moveTo(panel + linkedRemoveButton);
    pumpFor(300);
    desktop.click();

    EXPECT_TRUE(pumpUntil([&] { return fileBytes(kept) == "[]"; }, startTimeout))
        << "the dotfiles copy holds " << fileBytes(kept).toStdString() << "\n"
        << app.output().toStdString();
    EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "the link stays";
    EXPECT_EQ(QDir(data).entryList({QStringLiteral("notes*")}, QDir::AllEntries | QDir::System),
              QStringList{QStringLiteral("notes.json")});

    app.signal(SIGTERM);
    EXPECT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
    EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "the link stays after the quit";
    EXPECT_EQ(fileBytes(kept), "[]");
}
