// The last edit of a note reaches the disk on every way out, also within the half second before
// the editor would save it by itself: a termination signal, a hang-up, and the X server going
// away under the program. Each case runs on an X server of its own, which the last one stops.
#include "AppProcess.h"
#include "FileBytes.h"
#include "NewNoteEditor.h"
#include "PrivateDisplay.h"
#include "Pump.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The title of a window (_NET_WM_NAME), which the note editor sets from the note's first line.
QString lastEditTitle(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QString title;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_WM_NAME";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
        if (atom != nullptr) {
            xcb_get_property_reply_t* property =
                xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 0, window, atom->atom,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                       nullptr);
            if (property != nullptr) {
                title =
                    QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property)),
                                      xcb_get_property_value_length(property));
                std::free(property);
            }
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return title;
}

enum class WayOut { terminate, hangUp, displayGone };

} // namespace

TEST(LastEditAppX11, TheLastEditIsOnDiskAfterEveryWayOut) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty());
    const struct {
        const char* name;
        WayOut way;
    } cases[] = {
        {"SIGTERM", WayOut::terminate},
        {"SIGHUP", WayOut::hangUp},
        {"the X server ends", WayOut::displayGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDisplay server{QSize(1920, 1080)};
        ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
        XDesktop desktop;
        ASSERT_TRUE(desktop.isConnected());
        XTestKeyboard keyboard;
        const QPoint away(desktop.screenSize().width() / 2, desktop.screenSize().height() - 100);
        desktop.moveTo(away);

        AppProcess app{QString()};
        showNotesAlone(app);
        const QString notesPath = app.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                                  QStringLiteral("/Quillmere/notes.json");
        const auto notes = [&] { return fileBytes(notesPath); };
        ASSERT_TRUE(app.start()) << app.error().toStdString();

        std::optional<XDesktop::Window> editor;
        ASSERT_NO_FATAL_FAILURE(openNewNoteEditor(desktop, app, editor));

        // A word the editor has taken (its title shows it) and not yet saved; on a machine so
        // busy that the save came first, another word.
        QString typed;
        bool unsaved = false;
        for (const char* word : {"alpha", "bravo", "delta", "kilo", "lima", "oscar"}) {
            const QString piece = (typed.isEmpty() ? QString() : QStringLiteral(" ")) + word;
            typed += piece;
            for (const QChar letter : piece) {
                keyboard.tap(letter.unicode()); // the keysyms of Latin letters and the space
            }
            ASSERT_TRUE(
                pumpUntil([&] { return lastEditTitle(editor->id).contains(typed); }, startTimeout))
                << "the editor shows " << lastEditTitle(editor->id).toStdString();
            if (!notes().contains(typed.toUtf8())) {
                unsaved = true;
                break;
            }
        }
        ASSERT_TRUE(unsaved) << "every word was saved before it could be tested";

        switch (c.way) {
        case WayOut::terminate:
            app.signal(SIGTERM);
            break;
        case WayOut::hangUp:
            app.signal(SIGHUP);
            break;
        case WayOut::displayGone:
            server.stop();
            break;
        }
        ASSERT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
        EXPECT_TRUE(app.exitedNormally()) << "ended by the signal\n" << app.output().toStdString();
        EXPECT_TRUE(notes().contains(typed.toUtf8())) << notes().toStdString() << "\n"
                                                      << app.output().toStdString();
    }
}
