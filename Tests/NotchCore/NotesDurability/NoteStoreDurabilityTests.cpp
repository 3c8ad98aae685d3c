// A write reports `saved` only once it is durable: the new contents are synced before they
// replace the old file, and the folder (which holds the replace itself) is synced before the
// store answers. This program stands between the store and the C library's file calls to
// record their order; every call is passed on unchanged.
#include "NotchCore/Notes/NoteStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillmere;

namespace {

std::mutex eventsLock;
std::vector<std::string> events;
bool recording = false;

void record(const std::string& event) {
    const std::lock_guard lock(eventsLock);
    if (recording) {
        events.push_back(event);
    }
}

std::string pathOf(int fd) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// A name relative to a folder's descriptor, as the full path it names.
std::string pathAt(int folder, const char* name) {
    if (name[0] == '/' || folder == AT_FDCWD) {
        return name;
    }
    return pathOf(folder) + "/" + name;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd) {
    record("sync " + pathOf(fd));
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    record("sync " + pathOf(fd));
    return next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
    record(std::string("place ") + to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    record("place " + pathAt(toFolder, to));
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                         to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned int flags) noexcept {
    record("place " + pathAt(toFolder, to));
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    record("place " + pathAt(toFolder, to));
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from,
                                                                            toFolder, to, flags);
}

int unlink(const char* path) noexcept {
    record(std::string("remove ") + path);
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
    record("remove " + pathAt(folder, path));
    return next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}

} // extern "C"

namespace {

class Recording {
public:
    Recording() {
        const std::lock_guard lock(eventsLock);
        events.clear();
        recording = true;
    }
    ~Recording() { stop(); }
    std::vector<std::string> stop() {
        const std::lock_guard lock(eventsLock);
        recording = false;
        return events;
    }
};

std::ptrdiff_t indexOf(const std::vector<std::string>& list, const std::string& event,
                       std::ptrdiff_t from = 0) {
    for (std::ptrdiff_t i = from; i < std::ptrdiff_t(list.size()); ++i) {
        if (list[std::size_t(i)] == event) {
            return i;
        }
    }
    return -1;
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& event : list) {
        out += event + "\n";
    }
    return out;
}

} // namespace

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first event from `from` on that starts with `kind` and ends with `end`.
std::ptrdiff_t find(const std::vector<std::string>& list, const std::string& kind,
                    const std::string& end, std::ptrdiff_t from = 0) {
    for (std::ptrdiff_t i = from; i < std::ptrdiff_t(list.size()); ++i) {
        const std::string& event = list[std::size_t(i)];
        if (event.rfind(kind + " ", 0) == 0 && endsWith(event, end)) {
            return i;
        }
    }
    return -1;
}

TEST(NoteStoreDurability, SyncsTheFileBeforeTheReplaceAndTheFolderBeforeSaved) {
    QTemporaryDir dir;
    NoteStore store(dir.path() + "/Quillmere");
    // Descriptors read back as real paths.
    const std::string folder = QDir(dir.path() + "/Quillmere").canonicalPath().toStdString();

    for (int write = 0; write < 2; ++write) {
        Recording recording;
        ASSERT_EQ(store.put(QUuid::createUuid(), QStringLiteral("text"), write),
                  NoteStorage::Outcome::saved);
        const std::vector<std::string> seen = recording.stop();
        const std::ptrdiff_t placed = find(seen, "place", "/Quillmere/notes.json");
        ASSERT_GE(placed, 0) << joined(seen);
        bool contentsSynced = false;
        for (std::ptrdiff_t i = 0; i < placed; ++i) {
            contentsSynced |= seen[std::size_t(i)].rfind("sync " + folder + "/", 0) == 0;
        }
        EXPECT_TRUE(contentsSynced) << "the new contents are synced before the replace\n"
                                    << joined(seen);
        EXPECT_GE(indexOf(seen, "sync " + folder, placed), 0)
            << "the folder is synced after the replace\n"
            << joined(seen);
    }

    // Emptying the list removes the file (moved out of the way first, so that only the version
    // read goes), and the removal is made durable too.
    const QList<Note> notes = store.notes();
    store.remove(notes[0].id);
    Recording recording;
    ASSERT_EQ(store.remove(notes[1].id), NoteStorage::Outcome::saved);
    const std::vector<std::string> seen = recording.stop();
    const std::ptrdiff_t removed = find(seen, "remove", "");
    ASSERT_GE(removed, 0) << joined(seen);
    EXPECT_EQ(
        seen[std::size_t(removed)].rfind("remove " + folder + "/.notes.json.quillmere-whole-", 0),
        0u)
        << joined(seen);
    EXPECT_GE(indexOf(seen, "sync " + folder, removed), 0) << joined(seen);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Quillmere/notes.json"));
}
