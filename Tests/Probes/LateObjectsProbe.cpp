// Loaded into the real program before it starts (LD_PRELOAD): writes to the file that
// QUILLMERE_LATE_OBJECTS names a line when the application object goes, a line when exit()
// begins after that, then one line with the class of each QObject that was alive then and is
// destroyed by exit().
#include <QCoreApplication>
#include <QObject>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

// Qt Core's table of hooks for object inspectors: called as every QObject is made and destroyed.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int addObjectHook = 3;
constexpr int removeObjectHook = 4;

struct LateObjects {
    std::mutex lock;
    std::unordered_set<QObject*> alive;
    // The classes of the objects alive when the application went, by object.
    std::unordered_map<QObject*, std::string> left;
    QObject* application = nullptr;
    bool exiting = false;
    int file = -1;
};

// Never destroyed: objects go until the very end.
LateObjects& late() {
    static auto* objects = new LateObjects();
    return *objects;
}

void writeLine(const std::string& text) {
    const std::string line = text + '\n';
    if (late().file >= 0) {
        (void)!::write(late().file, line.data(), line.size());
    }
}

void lateAdded(QObject* object) {
    LateObjects& objects = late();
    std::lock_guard guard(objects.lock);
    if (objects.exiting) {
        return;
    }
    if (objects.application == nullptr && QCoreApplication::instance() != nullptr) {
        objects.application = QCoreApplication::instance();
    }
    objects.alive.insert(object);
}

// Runs first in exit(): registered after the statics that exist by then, so before them.
void lateExitBegins() {
    LateObjects& objects = late();
    std::lock_guard guard(objects.lock);
    objects.exiting = true;
    for (QObject* one : objects.alive) {
        objects.left.emplace(one, one->metaObject()->className());
    }
    objects.alive.clear();
    writeLine("exit");
}

void lateRemoved(QObject* object) {
    LateObjects& objects = late();
    std::lock_guard guard(objects.lock);
    if (objects.exiting) {
        const auto found = objects.left.find(object);
        if (found != objects.left.end()) {
            writeLine(found->second);
            objects.left.erase(found);
        }
        return;
    }
    objects.alive.erase(object);
    if (object != nullptr && object == objects.application) {
        writeLine("application gone");
        std::atexit(lateExitBegins);
    }
}

const bool lateInstalled = [] {
    const char* path = std::getenv("QUILLMERE_LATE_OBJECTS");
    if (path == nullptr || *path == '\0') {
        return false;
    }
    late().file = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The program's own children are not watched.
    ::unsetenv("QUILLMERE_LATE_OBJECTS");
    ::unsetenv("LD_PRELOAD");
    qtHookData[addObjectHook] = reinterpret_cast<quintptr>(&lateAdded);
    qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&lateRemoved);
    return true;
}();

} // namespace
