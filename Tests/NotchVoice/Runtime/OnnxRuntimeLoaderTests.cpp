#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchVoice/OnnxRuntimeLoader.h"
#include "NotchVoice/ParakeetEngine.h"
#include "NotchVoice/SpeechServices.h"
#include "TinySpeechModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int patience = 30000;

// Whether this process has the speech runtime's library mapped.
bool runtimeMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read /proc/self/maps";
        return false;
    }
    return maps.readAll().contains(OnnxRuntime::libraryName.toUtf8());
}

std::optional<TranscriptionOutcome> prepare(ParakeetEngine& engine) {
    std::optional<TranscriptionOutcome> outcome;
    engine.prepare({}, [&](const TranscriptionOutcome& got) { outcome = got; });
    // A timeout shows as no outcome.
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, patience);
    return outcome;
}

} // namespace

// The program's own path: the library found beside it answers "supported" at once, and the
// library is mapped only when a model is first loaded. Runs alone in its process, so nothing
// else has opened the runtime before.
TEST(OnnxRuntimeLoader, OpensOnlyWhenAModelLoads) {
    ASSERT_FALSE(runtimeMapped()) << "the test program itself links the runtime";
    QTemporaryDir data;
    MemoryDefaultsStore defaults;
    const QString folder = data.path() + "/model";
    SpeechServices services =
        SpeechServices::make(defaults, folder, OnnxRuntimeLoader::shared(), tinyCatalogue(folder));
    EXPECT_TRUE(services.downloader->supportsHardware());
    EXPECT_FALSE(services.engine->isAvailable()); // no model yet
    EXPECT_EQ(prepare(*services.engine)->error(), VoiceError::modelMissing);
    EXPECT_FALSE(runtimeMapped()) << "asking whether speech can run opened the runtime";
    EXPECT_FALSE(OnnxRuntimeLoader::shared()->isOpen());

    ASSERT_TRUE(makeTinySpeechModel(folder, QStringLiteral("spell")));
    EXPECT_TRUE(services.engine->isAvailable());
    EXPECT_FALSE(runtimeMapped());
    const std::optional<TranscriptionOutcome> loaded = prepare(*services.engine);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isText());
    EXPECT_TRUE(runtimeMapped());
    EXPECT_TRUE(services.downloader->supportsHardware());
}

// A library file that is there but will not open: "supported" until the first load tries it,
// then "not supported" for good, and the downloader reports the change on the main thread.
TEST(OnnxRuntimeLoader, FailedOpenTurnsSupportOff) {
    QTemporaryDir data;
    const QString library = data.path() + "/" + OnnxRuntime::libraryName;
    {
        QFile fake(library);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("not a shared library");
    }
    std::atomic_int opens = 0;
    auto loader = std::make_shared<OnnxRuntimeLoader>(library, [&]() {
        ++opens;
        return OnnxRuntime::open(library);
    });
    MemoryDefaultsStore defaults;
    const QString folder = data.path() + "/model";
    ASSERT_TRUE(makeTinySpeechModel(folder, QStringLiteral("spell")));
    SpeechServices services = SpeechServices::make(defaults, folder, loader, tinyCatalogue(folder));
    int changes = 0;
    services.downloader->onSupportChange = [&] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(services.downloader->supportsHardware());
        ++changes;
    };
    EXPECT_TRUE(services.downloader->supportsHardware());
    EXPECT_TRUE(services.engine->isAvailable());
    EXPECT_EQ(opens, 0);

    const std::optional<TranscriptionOutcome> first = prepare(*services.engine);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->error(), VoiceError::noEngine);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, patience));
    EXPECT_FALSE(services.downloader->supportsHardware());
    EXPECT_FALSE(services.engine->isAvailable());
    // Not tried again.
    EXPECT_EQ(prepare(*services.engine)->error(), VoiceError::noEngine);
    EXPECT_EQ(opens, 1);
}

// A notice that arrives after the downloader is gone reaches nothing.
TEST(OnnxRuntimeLoader, LateNoticeAfterTheDownloaderIsGone) {
    QTemporaryDir data;
    MemoryDefaultsStore defaults;
    int changes = 0;
    std::function<void()> notice;
    {
        SpeechServices services = SpeechServices::make(
            defaults, data.path() + "/model", std::make_shared<OnnxRuntimeLoader>(nullptr));
        services.downloader->onSupportChange = [&] { ++changes; };
        notice = services.downloader->supportChangeNotifier();
        notice();
    }
    notice();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(changes, 0);
}

// Whether speech can run, before anything is opened, from the library file alone.
TEST(OnnxRuntimeLoader, SupportFromTheFileAlone) {
    QTemporaryDir data;
    const QString present = data.path() + "/lib.so";
    QFile(present).open(QIODevice::WriteOnly);
    const QString unreadable = data.path() + "/unreadable.so";
    {
        QFile file(unreadable);
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::WriteOwner);
    }
    const struct {
        const char* name;
        std::optional<QString> path;
        bool supported;
    } rows[] = {
        {"found and readable", present, true},
        {"not found", std::nullopt, false},
        {"missing file", data.path() + "/gone.so", false},
        {"a folder", data.path(), false},
        {"relative path", QStringLiteral("lib.so"), false},
        // Root reads any file; only an ordinary user sees it refused.
        {"unreadable", unreadable, geteuid() == 0},
    };
    for (const auto& row : rows) {
        int opens = 0;
        OnnxRuntimeLoader loader(row.path, [&] {
            ++opens;
            return std::shared_ptr<OnnxRuntime>();
        });
        EXPECT_EQ(loader.isSupported(), row.supported) << row.name;
        EXPECT_EQ(opens, 0) << row.name;
        EXPECT_EQ(loader.runtime(), nullptr) << row.name;
        EXPECT_FALSE(loader.isSupported()) << row.name;
        EXPECT_EQ(opens, 1) << row.name;
    }
}
