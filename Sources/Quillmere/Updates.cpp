#include "Quillmere/Updates.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

// Updates stay off; constructing this only logs that at info level.
Updates::Updates() {
    qCInfo(Log::app()) << "Обновления выключены: лента не задана";
}

} // namespace quillmere
