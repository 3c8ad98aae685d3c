// A dotfile manager keeps notes.json or dictation.json elsewhere and links it in: every store reads
// and writes the file where the link leads, and a damaged one is set aside there.
#include "NoFileOverride.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Voice/DictationStore.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

const QUuid kept = QUuid::fromString(QStringLiteral("0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B"));

QByteArray storeText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One store as the test drives it: what it read, and a change it writes.
struct StoreCase {
    const char* name;
    const char* file;
    QByteArray held; // a file holding one entry with the id `kept`, text "kept"
    std::function<QStringList(const QString& folder)> texts;
    std::function<void(const QString& folder, const QString& text)> add;
    std::function<std::optional<QString>(const QString& folder)> setAside;
    // Deletes the entry with the id `kept`, as its × does.
    std::function<void(const QString& folder)> removeKept;
};

QList<StoreCase> storeCases() {
    return {
        {"notes", "notes.json",
         "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"kept\",\"created\":1,"
         "\"updated\":1}]",
         [](const QString& folder) {
             QStringList texts;
             for (const Note& note : NoteStore(folder).notes()) {
                 texts << note.text;
             }
             return texts;
         },
         [](const QString& folder, const QString& text) {
             NoteStore store(folder);
             EXPECT_EQ(store.put(QUuid::createUuid(), text, 2), NoteStorage::Outcome::saved);
         },
         [](const QString& folder) { return NoteStore(folder).unreadableFile(); },
         [](const QString& folder) {
             NoteStore store(folder);
             ASSERT_TRUE(store.note(kept));
             EXPECT_EQ(store.remove(kept), NoteStorage::Outcome::saved);
         }},
        {"dictation", "dictation.json",
         "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"kept\",\"date\":1,"
         "\"engine\":\"cloud\"}]",
         [](const QString& folder) {
             QStringList texts;
             for (const DictationEntry& entry : DictationStore(folder).entries()) {
                 texts << entry.text;
             }
             return texts;
         },
         [](const QString& folder, const QString& text) {
             DictationStore store(folder);
             EXPECT_TRUE(
                 store.add(DictationEntry{QUuid::createUuid(), text, 2, QStringLiteral("cloud")}));
         },
         [](const QString& folder) { return DictationStore(folder).unreadableFile(); },
         [](const QString& folder) {
             DictationStore store(folder);
             ASSERT_EQ(store.entries().size(), 1);
             store.remove(kept);
             EXPECT_TRUE(store.entries().isEmpty());
         }},
    };
}

// ~/.local/share/Quillmere/<file> -> ../../../dotfiles/q/<file>, as GNU stow leaves it.
struct StowedHome {
    explicit StowedHome(const char* file) : name(QString::fromLatin1(file)) {
        EXPECT_TRUE(QDir().mkpath(folder()));
        EXPECT_TRUE(QDir().mkpath(dotfiles()));
    }
    QString folder() const { return dir.path() + QStringLiteral("/.local/share/Quillmere"); }
    QString dotfiles() const { return dir.path() + QStringLiteral("/dotfiles/q"); }
    QString linked() const { return folder() + '/' + name; }
    QString target() const { return dotfiles() + '/' + name; }
    void stow(const QByteArray& data) {
        QFile file(target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data), data.size());
        file.close();
        const QByteArray relative = "../../../dotfiles/q/" + QFile::encodeName(name);
        ASSERT_EQ(::symlink(relative.constData(), QFile::encodeName(linked()).constData()), 0);
    }

    QTemporaryDir dir;
    QString name;
};

} // namespace

TEST(LinkedStoreFile, IsReadAndWrittenWhereTheLinkLeads) {
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        StowedHome home(c.file);
        home.stow(c.held);

        EXPECT_EQ(c.texts(home.folder()), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(QDir(home.folder()).entryList(QDir::Files | QDir::System), QStringList{c.file})
            << "nothing set aside";
        c.add(home.folder(), QStringLiteral("added"));
        EXPECT_TRUE(QFileInfo(home.linked()).isSymLink()) << "the link stays";
        EXPECT_TRUE(storeText(home.target()).contains("added")) << "the dotfiles copy is written";
        EXPECT_TRUE(storeText(home.target()).contains("kept"));
        EXPECT_EQ(c.texts(home.folder()),
                  (QStringList{QStringLiteral("added"), QStringLiteral("kept")}));
    }
}

// Deleting the only entry empties the file where the link leads: the link stays, the dotfiles copy
// no longer holds the entry, and the next one goes there too.
TEST(LinkedStoreFile, DeletingTheLastEntryWritesThroughTheLink) {
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        StowedHome home(c.file);
        home.stow(c.held);

        c.removeKept(home.folder());
        EXPECT_TRUE(QFileInfo(home.linked()).isSymLink()) << "the link stays";
        EXPECT_EQ(storeText(home.target()), "[]");
        EXPECT_TRUE(c.texts(home.folder()).isEmpty());
        c.add(home.folder(), QStringLiteral("next"));
        EXPECT_TRUE(QFileInfo(home.linked()).isSymLink());
        EXPECT_TRUE(storeText(home.target()).contains("next"));
        EXPECT_EQ(QDir(home.folder()).entryList(QDir::Files | QDir::System), QStringList{c.file})
            << "no plain file beside the link";
    }
}

// A damaged file reached through the link is set aside beside itself, in the dotfiles folder;
// the link stays and the next write makes the dotfiles copy anew.
TEST(LinkedStoreFile, ADamagedOneIsSetAsideWhereItLies) {
    for (const StoreCase& c : storeCases()) {
        SCOPED_TRACE(c.name);
        StowedHome home(c.file);
        home.stow("damaged");

        const std::optional<QString> aside = c.setAside(home.folder());
        ASSERT_TRUE(aside.has_value());
        EXPECT_EQ(QFileInfo(*aside).absolutePath(), home.dotfiles());
        EXPECT_TRUE(QFileInfo(*aside).fileName().contains("-damaged-"));
        EXPECT_EQ(storeText(*aside), "damaged");
        EXPECT_TRUE(QFileInfo(home.linked()).isSymLink()) << "the link stays a link";

        c.add(home.folder(), QStringLiteral("after"));
        EXPECT_TRUE(QFileInfo(home.linked()).isSymLink());
        EXPECT_TRUE(storeText(home.target()).contains("after"));
        EXPECT_EQ(storeText(*aside), "damaged");
    }
}

// The linked file is damaged while the store runs, and the write after setting it aside fails: the
// link left behind leads to nothing, which is no version of the notes to join, so the next write
// keeps every note the store had.
TEST(LinkedStoreFile, AFailedWriteAfterSettingALinkedFileAsideLosesNoNote) {
    StowedHome home("notes.json");
    home.stow(storeCases().first().held);
    const QByteArray dotfiles = QFile::encodeName(home.dotfiles());
    const test::NoFileOverride asOwner;
    if (!asOwner.usable()) {
        GTEST_SKIP() << "running as root without the right to give up writing past file modes";
    }
    // Sets the damaged file aside, then closes the dotfiles folder, so the write that follows
    // fails.
    NoteStore store(home.folder(), [&](const QString& from, const QString& to, QString* error) {
        const bool moved = FileAside::rename(from, to, error);
        ::chmod(dotfiles.constData(), 0500);
        return moved;
    });
    ASSERT_EQ(store.notes().size(), 1);
    {
        QFile file(home.target());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("added"), 2),
              NoteStorage::Outcome::failed);
    ASSERT_EQ(::chmod(dotfiles.constData(), 0700), 0);
    EXPECT_EQ(store.retry(), NoteStorage::Outcome::saved);
    EXPECT_EQ(store.notes().size(), 2);
    EXPECT_TRUE(storeText(home.target()).contains("kept"));
    EXPECT_TRUE(storeText(home.target()).contains("added"));
}
