// The main() of every test program: a QApplication (offscreen unless the test asks for a display),
// a private home for files, no session bus, Russian texts, a fixed locale and zone for dates, and
// a failure for every broken paint Qt reports.
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"

#include "PrivateBus.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<bool> paintedOutsideTests = false;

// Qt reports a broken paint (two painters on one device, drawing through an inactive painter)
// as a warning and draws nothing: for a test that is a failure, never noise.
bool isPainterWarning(QtMsgType type, const QString& message) {
    return type == QtWarningMsg &&
           (message.startsWith(u"QPainter::") || message.contains(u"Painter not active") ||
            message.startsWith(u"QPaintDevice:") || message.startsWith(u"QWidget::repaint:") ||
            message.startsWith(u"QWidgetEffectSource"));
}

void failOnPainterWarnings(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (isPainterWarning(type, message)) {
        if (::testing::UnitTest::GetInstance()->current_test_info()) {
            ADD_FAILURE() << "Qt painter warning: " << message.toStdString();
        } else {
            paintedOutsideTests = true;
        }
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Nothing a test writes may reach the real user's folders.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        qputenv(name, home.path().toLocal8Bit() + '/' + name);
    }
    qunsetenv("XDG_RUNTIME_DIR");
    // Neither the user's session bus nor one that D-Bus would start on its own (and leave
    // running): a test that needs a bus starts a PrivateBus and points this variable at it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", quillmere::test::PrivateBus::noBus);
    // Nor the machine's system daemons or sound server (which libpulse would otherwise start):
    // tests run theirs on a PrivateBus and a private sound server.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", quillmere::test::PrivateBus::noBus);
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillmere-no-sound");
    qputenv("TZ", "Europe/Moscow");

    QApplication app(argc, argv);
    quillmere::L10n::setLanguage(quillmere::L10n::Language::russian);
    quillmere::Format::configure(QStringLiteral("ru_RU"), QStringLiteral("Europe/Moscow"));

    previousHandler = qInstallMessageHandler(failOnPainterWarnings);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (paintedOutsideTests) {
        fprintf(stderr, "A Qt painter warning came outside any test\n");
        return 1;
    }
    return result;
}
