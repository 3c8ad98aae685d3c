// The direct write into the focused field, against a fake desktop on a private bus: the bus
// launcher and the registry in one python3-dbusmock process, an editor application with a
// window, a panel, a label and a text field in another.
#include "DBusMock.h"
#include "PrivateBus.h"

#include "NotchCore/Voice/AccessibleText.h"

#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The wide timeout is passed to every write, because the registry and the editor each answer from
// their own Python process over the bus.
constexpr int generousMs = 20000;

// The bus name the editor process takes and the registry lists as its only application.
const QString editorService = QStringLiteral("org.example.Editor");
// Object path of the text field in the editor's tree; the content and caret reads below query it.
const QString fieldPath = QStringLiteral("/org/a11y/atspi/accessible/field");
// Interface of the Content property the editor template adds, through which the test reads the
// field's text after a write.
const QString fakeInterface = QStringLiteral("org.example.Fake");

// The launcher answers with the address of the bus it runs on, and the registry lists the editor.
const char* desktopTemplate = R"PY(
import dbus
import dbus.service

BUS_NAME = 'org.a11y.atspi.Registry'
MAIN_OBJ = '/org/a11y/atspi/accessible/root'
MAIN_IFACE = 'org.a11y.atspi.Accessible'
SYSTEM_BUS = False

def load(mock, parameters):
    global launcher
    launcher = dbus.service.BusName('org.a11y.Bus', mock.bus_name.get_bus(), do_not_queue=True)
    mock.AddObject('/org/a11y/bus', 'org.a11y.Bus', {},
                   [('GetAddress', '', 's', 'ret = %r' % parameters['address'])])
    applications = [(name, dbus.ObjectPath(MAIN_OBJ)) for name in parameters['applications']]
    mock.AddMethod(MAIN_IFACE, 'GetChildren', '', 'a(so)', lambda self: applications)
)PY";

// An application as its toolkit's bridge shows it. The field honours the inserted length as its
// toolkit reads it: UTF-16 units padded with NULs for Qt, UTF-8 bytes for the others.
const char* editorTemplate = R"PY(
import dbus
from dbusmock import mockobject

BUS_NAME = 'org.example.Editor'
MAIN_OBJ = '/org/a11y/atspi/accessible/root'
MAIN_IFACE = 'org.a11y.atspi.Accessible'
SYSTEM_BUS = False

ACC = 'org.a11y.atspi.Accessible'
TEXT = 'org.a11y.atspi.Text'
EDIT = 'org.a11y.atspi.EditableText'
FAKE = 'org.example.Fake'
BASE = '/org/a11y/atspi/accessible/'

def words(bits):
    low = sum(1 << b for b in bits if b < 32)
    high = sum(1 << (b - 32) for b in bits if b >= 32)
    return dbus.Array([dbus.UInt32(low), dbus.UInt32(high)], signature='u')

def node(mock, path, states, children):
    refs = [(BUS_NAME, dbus.ObjectPath(BASE + c)) for c in children]
    methods = [('GetState', '', 'au', lambda self: words(states)),
               ('GetChildren', '', 'a(so)', lambda self: refs)]
    if path == MAIN_OBJ:
        mock.AddMethods(ACC, methods)
        return mock
    mock.AddObject(path, ACC, {}, methods)
    return mockobject.objects[path]

def load(mock, p):
    toolkit = p['toolkit']
    mock.AddProperties('org.a11y.atspi.Application', {'ToolkitName': toolkit})
    node(mock, MAIN_OBJ, [], ['window'])
    node(mock, BASE + 'window', [1] if p['active'] else [], ['panel'])
    node(mock, BASE + 'panel', [25], ['label', 'field'])
    node(mock, BASE + 'label', [25], [])
    field = node(mock, BASE + 'field', p['states'], [])
    field.AddMethod(ACC, 'GetInterfaces', '', 'as', lambda self: p['interfaces'])
    field.AddProperties(FAKE, {'Content': dbus.String(p['content'])})
    field.AddProperties(TEXT, {'CaretOffset': dbus.Int32(p['caret'])})
    selection = p['selection']

    def set_caret(self, offset):
        self.props[TEXT]['CaretOffset'] = dbus.Int32(offset)
        return True

    def insert(self, position, text, length):
        if not p['accepts']:
            return False
        if toolkit == 'Qt':
            piece = str(text)[:length] + '\0' * max(0, length - len(text))
        else:
            piece = str(text).encode()[:length].decode('utf-8', 'replace')
        content = str(self.props[FAKE]['Content'])
        self.props[FAKE]['Content'] = dbus.String(content[:position] + piece + content[position:])
        return True

    def delete(self, start, end):
        content = str(self.props[FAKE]['Content'])
        self.props[FAKE]['Content'] = dbus.String(content[:start] + content[end:])
        return True

    field.AddMethods(TEXT, [
        ('GetNSelections', '', 'i', lambda self: 1 if selection[0] != selection[1] else 0),
        ('GetSelection', 'i', 'ii', lambda self, n: (selection[0], selection[1])),
        ('SetCaretOffset', 'i', 'b', set_caret)])
    field.AddMethods(EDIT, [('InsertText', 'isi', 'b', insert), ('DeleteText', 'ii', 'b', delete)])
)PY";

// The interfaces the field reports by default; removing the last one takes away editable text.
const QStringList textInterfaces{QStringLiteral("org.a11y.atspi.Accessible"),
                                 QStringLiteral("org.a11y.atspi.Text"),
                                 QStringLiteral("org.a11y.atspi.EditableText")};

// States: 7 editable, 12 focused, 25 showing, 43 read-only.
struct Field {
    // The editor reports this name as ToolkitName. "Qt" makes its insert read the length as UTF-16
    // units, and any other name makes it read UTF-8 bytes.
    QString toolkit = QStringLiteral("GAIL");
    // With caret 7 the insertion point sits right after the first six-letter word and its space.
    QString content = QStringLiteral("Начало конец");
    int caret = 7;
    // Selection start and end as GetSelection returns them. Equal values make GetNSelections
    // report 0, and the order may be reversed, as in the {10, 5} row.
    QList<int> selection{0, 0};
    // State numbers as listed above. The template's words() splits them into two 32-bit words, so
    // 43 lands in the second word.
    QList<int> states{7, 12, 25};
    QStringList interfaces = textInterfaces;
    // Gives the window state 1 when true and no state when false.
    bool active = true;
    // When false, InsertText returns false without touching the content.
    bool accepts = true;

    // Serialized as the JSON parameters that the editor template's load() reads by key.
    QJsonObject parameters() const {
        QJsonArray stateList;
        for (int state : states) {
            stateList.append(state);
        }
        return {{"toolkit", toolkit},  {"content", content},
                {"caret", caret},      {"selection", QJsonArray{selection[0], selection[1]}},
                {"states", stateList}, {"interfaces", QJsonArray::fromStringList(interfaces)},
                {"active", active},    {"accepts", accepts}};
    }
};

// Runs each test on a private bus. SetUp opens a named connection to it, the tests start the
// registry process and one editor process per row, and TearDown stops both before dropping the
// connection.
class AccessibleTextTest : public ::testing::Test {
protected:
    // Fails early if the bus or the temporary folder could not be made, since every later step
    // needs both.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        ASSERT_TRUE(folder.isValid());
        // The connection is named so that TearDown can disconnect it by the same name.
        session = QDBusConnection::connectToBus(bus.address(), QStringLiteral("a11y-session"));
        ASSERT_TRUE(session.isConnected());
    }
    void TearDown() override {
        // The editor is stopped before the registry process, and both are stopped before the
        // connection is released.
        editor.reset();
        desktop.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y-session"));
    }

    // Writes a template into the temporary folder and returns its path for DBusMock. A failed open
    // is reported, but the path is still returned.
    QString templateFile(const QString& name, const char* source) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        return path;
    }

    // The desktop process owns the registry name and the launcher. Its parameters carry the bus
    // address that GetAddress returns and the application names that the root's GetChildren lists,
    // so a name no process owns leaves the registry pointing at nothing.
    void startDesktop(const QStringList& applications = {editorService}) {
        const QJsonObject parameters{{"address", bus.address()},
                                     {"applications", QJsonArray::fromStringList(applications)}};
        desktop = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{templateFile("desktop.py", desktopTemplate),
                               AccessibleText::registryService,
                               QString::fromUtf8(QJsonDocument(parameters).toJson())});
        ASSERT_TRUE(desktop->isRunning()) << desktop->error().toStdString();
    }

    // Starts one editor under editorService, configured from the given Field.
    void startEditor(const Field& field) {
        editor = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{templateFile("editor.py", editorTemplate), editorService,
                               QString::fromUtf8(QJsonDocument(field.parameters()).toJson())});
        ASSERT_TRUE(editor->isRunning()) << editor->error().toStdString();
    }

    // Calls Properties.Get on the field. A reply without arguments yields an invalid QVariant,
    // which content() turns into an empty string and caret() into 0.
    QVariant fieldProperty(const QString& interface, const QString& name) {
        const QDBusMessage reply =
            editor->call(fieldPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    QString content() { return fieldProperty(fakeInterface, QStringLiteral("Content")).toString(); }
    int caret() {
        return fieldProperty(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CaretOffset"))
            .toInt();
    }

    // Calls the code under test with the session connection and the wide timeout; true means the
    // text was written.
    bool write(const QString& text) {
        return AccessibleText::writeToFocused(text, session, generousMs);
    }

    PrivateBus bus;
    QTemporaryDir folder;
    // Built from an empty name and not connected until SetUp replaces it.
    QDBusConnection session{QString()};
    std::unique_ptr<DBusMock> desktop;
    std::unique_ptr<DBusMock> editor;
};

} // namespace

// Each row checks both the resulting text and the caret position after the write. At the caret, 7
// plus the eight characters of the inserted word and its space gives 15. The selection 5..10,
// given reversed, is deleted first, and the caret lands at 5 plus six characters, which is 11. The
// Qt rows expect the same content, which proves the length was passed in each toolkit's unit: too
// short would cut the text, and too long would append NULs in the Qt case.
TEST_F(AccessibleTextTest, WritesAtTheCaretOrOverTheSelection) {
    Field selected;
    selected.content = QStringLiteral("одно слово здесь");
    selected.selection = {10, 5};
    Field qtSelected = selected;
    qtSelected.toolkit = QStringLiteral("Qt");
    Field qtCaret;
    qtCaret.toolkit = QStringLiteral("Qt");
    const struct {
        const char* name;
        Field field;
        QString text;
        QString content;
        int caret;
    } cases[] = {
        {"caret, length in bytes", Field{}, QStringLiteral("вставка "),
         QStringLiteral("Начало вставка конец"), 15},
        {"caret, length in UTF-16 units", qtCaret, QStringLiteral("вставка "),
         QStringLiteral("Начало вставка конец"), 15},
        {"selection replaced", selected, QStringLiteral("другое"),
         QStringLiteral("одно другое здесь"), 11},
        {"selection replaced, Qt", qtSelected, QStringLiteral("другое"),
         QStringLiteral("одно другое здесь"), 11},
    };
    // One registry serves every row; only the editor changes from row to row.
    startDesktop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startEditor(c.field);
        EXPECT_TRUE(write(c.text));
        EXPECT_EQ(content(), c.content);
        EXPECT_EQ(caret(), c.caret);
        // Stopped at the end of each row so the next row's editor starts from its own parameters.
        editor.reset();
    }
}

// Each row breaks exactly one thing the writer needs: the editable-text interface, the editable or
// focused state, the absence of read-only, an active window, a caret other than -1, or an
// accepting InsertText. The write must return false and leave the content as it was.
TEST_F(AccessibleTextTest, RefusesWhatIsNotAFocusedEditableField) {
    // Copies the default Field and applies one change, so each row differs from the working case
    // in a single respect.
    const auto with = [](auto change) {
        Field field;
        change(field);
        return field;
    };
    const struct {
        const char* name;
        Field field;
    } cases[] = {
        {"no editable-text interface", with([](Field& f) { f.interfaces.removeLast(); })},
        {"not editable", with([](Field& f) {
             f.states = {12, 25};
         })},
        {"read-only", with([](Field& f) {
             f.states = {7, 12, 25, 43};
         })},
        {"not focused", with([](Field& f) {
             f.states = {7, 25};
         })},
        {"window not active", with([](Field& f) { f.active = false; })},
        {"no caret", with([](Field& f) { f.caret = -1; })},
        {"insert refused", with([](Field& f) { f.accepts = false; })},
    };
    startDesktop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startEditor(c.field);
        EXPECT_FALSE(write(QStringLiteral("текст")));
        EXPECT_EQ(content(), c.field.content);
        editor.reset();
    }
}

// The layer is absent in three ways here: no launcher on the bus, a connection that was never
// opened, and a registry that lists an application no process owns. Each one makes the write
// return false.
TEST_F(AccessibleTextTest, NoAccessibilityLayerRefuses) {
    // No launcher on the session bus.
    EXPECT_FALSE(write(QStringLiteral("текст")));
    EXPECT_FALSE(AccessibleText::writeToFocused(QStringLiteral("текст"), QDBusConnection(QString()),
                                                generousMs));
    // A launcher and a registry, but the listed application is gone.
    startDesktop({QStringLiteral("org.example.Gone")});
    EXPECT_FALSE(write(QStringLiteral("текст")));
}
