// The notifications page's side of Benchmarks/notification-flood.sh: the mirror as the program
// runs it (its recorder on the given bus, its reader, the central model and the notifications
// page, offscreen), counting the notifications the page takes in. Prints "recording" once the
// recorder records, "took N MS" whenever the count changed (at most five times a second), MS
// being the processor time the main thread has spent so far, in milliseconds (what a busy
// machine changes least), and the mirror's warnings and errors as "log: TEXT". Runs until it is
// ended.
// Usage: bench_NotificationFloodPage DATABASE BUS-ADDRESS RECORDER
#include "NotchCore/Notifications/LiveNotificationMirror.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Pages/NotificationsPage.h"

#include "OffscreenApplication.h"
#include "PagePaint.h"

#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

using namespace quillmere;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE BUS-ADDRESS RECORDER\n", argv[0]);
        return 2;
    }
    ensureOffscreenApplication("bench_NotificationFloodPage");
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg &&
                QByteArray(context.category) == "com.orvak.notch.notifications") {
                std::printf("log: %s\n", text.toUtf8().constData());
                std::fflush(stdout);
            }
        });
    Appearance::shared().setSpeed(MotionSpeed::off);
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{notch};
    NotificationsPage page(model);
    showAsPage(page);

    MemoryDefaultsStore defaults;
    LiveNotificationMirror mirror({SystemClock::shared(),
                                   QtScheduler::shared(),
                                   defaults,
                                   QString::fromLocal8Bit(argv[3]),
                                   {QStringLiteral("--address"), QString::fromLocal8Bit(argv[2])},
                                   QString::fromLocal8Bit(argv[1]),
                                   {},
                                   {}});
    qint64 taken = 0;
    mirror.onNotification = [&](const NotchNotification& note) {
        ++taken;
        model.receive(note);
    };
    bool told = false;
    qint64 shown = -1;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        if (!told && mirror.isRecording()) {
            told = true;
            std::printf("recording\n");
        }
        if (taken != shown) {
            shown = taken;
            rusage used{};
            ::getrusage(RUSAGE_THREAD, &used);
            const long long ms = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000LL +
                                 (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
            std::printf("took %lld %lld\n", static_cast<long long>(taken), ms);
        }
        std::fflush(stdout);
    });
    report.start(200);
    mirror.start();
    return QApplication::exec();
}
