/*
 * Builds the edit and window menu bar for the program's windows, whose items have no fixed target.
 * Each edit item calls sendToFocus, which searches upward from the active window's focused widget
 * for the first no-argument slot with a matching name and calls it. install puts the bar into a
 * window and adds the keyed actions to the window itself. It also installs an application-wide
 * UndoKeyRouter for that window, so that Ctrl+Z in a widget with its own undoText or redoText
 * reaches the menu action instead of the widget's built-in undo.
 */
#include "NotchUI/Input/MainMenu.h"

#include "NotchCore/Support/L10n.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere {

namespace {

// Null when no window of the program is active or the active window has no focused widget, in
// which case findSlot finds nothing.
QWidget* focusedWidget() {
    QWidget* window = QApplication::activeWindow();
    return window ? window->focusWidget() : nullptr;
}

// The widget from `start` up to its window that first has one of `names`, and that slot.
std::optional<std::pair<QWidget*, QMetaMethod>> findSlot(QWidget* start,
                                                         std::initializer_list<const char*> names) {
    // Walks up the parents and stops after the widget that is a window. On each widget the names
    // are tried in order, so a focused widget with only a plain "undo" wins over a parent that has
    // "undoText".
    for (QWidget* widget = start; widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        const QMetaObject* meta = widget->metaObject();
        for (const char* name : names) {
            const QByteArray signature = QByteArray(name) + "()";
            const int index = meta->indexOfMethod(signature.constData());
            if (index < 0) {
                continue;
            }
            const QMetaMethod method = meta->method(index);
            // Slots and invokable methods are taken. A signal of that name is skipped, and the
            // search goes on with the next name.
            if (method.methodType() == QMetaMethod::Slot ||
                method.methodType() == QMetaMethod::Method) {
                return std::pair{widget, method};
            }
        }
    }
    return std::nullopt;
}

constexpr std::initializer_list<const char*> undoSlots = {"undoText", "undo"};
constexpr std::initializer_list<const char*> redoSlots = {"redoText", "redo"};

// Text widgets claim Ctrl+Z for their own undo before any shortcut sees it. A widget that
// keeps its own undo history (undoText/redoText) must get the menu's undo instead, so the
// claim is withdrawn for it while the key matches the menu's undo or redo.
class UndoKeyRouter final : public QObject {
public:
    UndoKeyRouter(QWidget* window, QAction* undo, QAction* redo, QObject* parent)
        : QObject(parent), window_(window), undo_(undo), redo_(redo) {}

    // The router is installed on the application, so it sees the events of every object. It acts
    // only on ShortcutOverride sent to a widget of its own window, which lets one router per
    // installed window coexist.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (!window_ || widget->window() != window_) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a key equal to the current shortcut of the undo or redo action counts; with the
        // shortcuts from make, that is Ctrl+Z or Ctrl+Shift+Z.
        const QKeySequence pressed(key->keyCombination());
        std::initializer_list<const char*> names;
        if (undo_ && pressed == undo_->shortcut()) {
            names = undoSlots;
        } else if (redo_ && pressed == redo_->shortcut()) {
            names = redoSlots;
        } else {
            return false;
        }
        // The slot is searched from the focused widget, not from the watched one. Where the slot
        // found is a plain undo or redo, or there is none, the widget keeps its own handling of
        // the key.
        const auto target = findSlot(focusedWidget(), names);
        if (!target || !QByteArray(target->second.name()).endsWith("Text")) {
            return false;
        }
        // Ignoring the override lets the shortcut fire, so the menu action runs sendToFocus and
        // reaches undoText. Returning true keeps the widget from seeing the override and claiming
        // the key.
        event->ignore();
        return true;
    }

private:
    // Held as QPointer, so a deleted window or action reads as null and the filter then lets the
    // event pass.
    QPointer<QWidget> window_;
    QPointer<QAction> undo_;
    QPointer<QAction> redo_;
};

QAction* addItem(QMenu* menu, const char* key, const QString& russian, const QKeySequence& shortcut,
                 std::function<void()> action) {
    // The object name is the text key, which install matches to find the undo and redo items.
    QAction* item = menu->addAction(L10n::text(QString::fromLatin1(key), russian));
    item->setObjectName(QString::fromLatin1(key));
    item->setShortcut(shortcut);
    // The item is the connection's context, so the lambda, which owns the std::function, goes away
    // with the item.
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    return item;
}

QMenu* addSubmenu(QMenuBar* bar, const char* key, const QString& russian) {
    auto* menu = new QMenu(L10n::text(QString::fromLatin1(key), russian), bar);
    menu->setObjectName(QString::fromLatin1(key));
    bar->addMenu(menu);
    return menu;
}

} // namespace

// Calls the slot directly and returns what QMetaMethod::invoke returns. Returns false when no
// widget up to the window has any of the names.
bool MainMenu::sendToFocus(std::initializer_list<const char*> names) {
    const auto target = findSlot(focusedWidget(), names);
    if (!target) {
        return false;
    }
    return target->second.invoke(target->first, Qt::DirectConnection);
}

QMenuBar* MainMenu::make(QWidget* parent) {
    auto* bar = new QMenuBar(parent);

    QMenu* edit = addSubmenu(bar, "menu.edit", QStringLiteral("Правка"));
    addItem(edit, "menu.edit.undo", QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z),
            [] { sendToFocus(undoSlots); });
    addItem(edit, "menu.edit.redo", QStringLiteral("Повторить"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [] { sendToFocus(redoSlots); });
    edit->addSeparator();
    addItem(edit, "menu.edit.cut", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X),
            [] { sendToFocus({"cut"}); });
    addItem(edit, "menu.edit.copy", QStringLiteral("Скопировать"),
            QKeySequence(Qt::CTRL | Qt::Key_C), [] { sendToFocus({"copy"}); });
    addItem(edit, "menu.edit.paste", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V),
            [] { sendToFocus({"paste"}); });
    addItem(edit, "menu.edit.selectAll", QStringLiteral("Выбрать все"),
            QKeySequence(Qt::CTRL | Qt::Key_A), [] { sendToFocus({"selectAll"}); });

    QMenu* window = addSubmenu(bar, "menu.window", QStringLiteral("Окно"));
    // Window items act on whichever window is active when they are triggered, and do nothing when
    // none is.
    addItem(window, "menu.window.minimize", QStringLiteral("Свернуть"),
            QKeySequence(Qt::CTRL | Qt::Key_M), [] {
                if (QWidget* active = QApplication::activeWindow()) {
                    active->showMinimized();
                }
            });
    addItem(window, "menu.window.close", QStringLiteral("Закрыть окно"),
            QKeySequence(Qt::CTRL | Qt::Key_W), [] {
                if (QWidget* active = QApplication::activeWindow()) {
                    active->close();
                }
            });
    return bar;
}

QMenuBar* MainMenu::install(QWidget* window) {
    if (!window) {
        return nullptr;
    }
    QMenuBar* bar = make(window);
    // A main window takes the bar as its menu bar, and a window with a layout puts it at the top
    // of its layout. Any other window keeps the bar hidden but still owns it.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(bar);
    } else if (QLayout* layout = window->layout()) {
        layout->setMenuBar(bar);
    } else {
        bar->hide();
    }
    // The window holds the actions too, so their keys work even where the bar is hidden.
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (item->shortcut().isEmpty()) {
            continue;
        }
        window->addAction(item);
        // Matched by the object names set in addItem; without these matches the router gets null
        // actions and acts on no key.
        if (item->objectName() == QLatin1String("menu.edit.undo")) {
            undo = item;
        } else if (item->objectName() == QLatin1String("menu.edit.redo")) {
            redo = item;
        }
    }
    // The router is parented to the bar, so it is deleted, and thereby leaves the application's
    // filters, together with the bar.
    qApp->installEventFilter(new UndoKeyRouter(window, undo, redo, bar));
    return bar;
}

} // namespace quillmere
