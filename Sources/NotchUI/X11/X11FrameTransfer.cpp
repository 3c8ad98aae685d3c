#include "NotchUI/X11/X11FrameTransfer.h"

#include <QCoreApplication>

namespace quillmere {

namespace {

constexpr char noSharedMemory[] = "QT_XCB_NO_MITSHM";

} // namespace

void X11FrameTransfer::usePlainRequests() {
    if (qEnvironmentVariableIsSet(noSharedMemory)) {
        return;
    }
    qputenv(noSharedMemory, "1");
    // Pre-routines run once the application object has made its platform connection.
    qAddPreRoutine([] { qunsetenv(noSharedMemory); });
}

} // namespace quillmere
