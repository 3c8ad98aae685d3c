#pragma once

#include "NotchCore/Notifications/FocusShortcutNames.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/System/FocusControl.h"
#include "Quillmere/AlertRunner.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Helps the user install the two shortcuts that switch the focus mode. When the application
// ships both shortcut files, it offers to install them with the shortcuts tool ("open FILE");
// otherwise it says that there is nothing to install for these names. The installation runs off
// the main thread; when it is done the focus control checks the shortcuts again, and when the
// tool could not install them an alert says so. Main thread only.
class FocusShortcutsDialog {
public:
    // `runner` must outlive the dialog. `tool` runs the shortcuts tool. `check` runs the focus
    // control's installation check. Shortcut files are looked up in `layout`.
    FocusShortcutsDialog(AlertRunner& runner, std::shared_ptr<FocusControl::Runner> tool,
                         std::function<void()> check,
                         BundleResources::Layout layout = BundleResources::Layout::current());
    ~FocusShortcutsDialog();
    FocusShortcutsDialog(const FocusShortcutsDialog&) = delete;
    FocusShortcutsDialog& operator=(const FocusShortcutsDialog&) = delete;

    // The shipped file of a shortcut, "<name>.shortcut" among the resources. A name that is
    // empty or would leave the resources folder has none.
    std::optional<QString> shortcutFile(const QString& name) const;

    // The offer to install both files (`filesFound`), or the notice that there are none.
    static AlertContent content(const FocusShortcutNames& names, bool filesFound);
    // The notice that the tool did not install the shortcuts.
    static AlertContent failure(const FocusShortcutNames& names);

    // Shows the dialog for the current shortcut names and returns; installs them if the user
    // agrees while this object is still there.
    void run(const FocusShortcutNames& names);

private:
    void install(const FocusShortcutNames& names, const QStringList& files);
    void finish(const FocusShortcutNames& names, bool installed);

    AlertRunner& runner_;
    std::shared_ptr<FocusControl::Runner> tool_;
    std::function<void()> check_;
    BundleResources::Layout layout_;
    // Results come back through this; it goes after the queue has finished its work.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    SerialQueue queue_{"com.orvak.notch.focus-install"};
};

} // namespace quillmere
