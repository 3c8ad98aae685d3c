/*
 * Reports whether a compositing manager runs by following the owner of the screen's _NET_WM_CM_S
 * selection, passing each change of owner on as changed.
 */
#include "NotchUI/X11/X11CompositorWatcher.h"

#include "NotchUI/X11/X11SelectionOwnerWatcher.h"

namespace quillmere {

X11CompositorWatcher::X11CompositorWatcher(QObject* parent)
    : QObject(parent), selection_(new X11SelectionOwnerWatcher("_NET_WM_CM_S", this)) {
    connect(selection_, &X11SelectionOwnerWatcher::changed, this, &X11CompositorWatcher::changed);
}

X11CompositorWatcher::~X11CompositorWatcher() = default;

bool X11CompositorWatcher::isRunning() const {
    return selection_->hasOwner();
}

} // namespace quillmere
