#pragma once

namespace quillmere {

// Keeps the shelf and the clipboard history in the central model; it sets the model's shelf and
// clipboard handlers itself when it starts.
class ShelfController {
public:
    virtual ~ShelfController() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether copied texts are recorded; turning it off stops and clears the history.
    virtual void setRecordsClipboard(bool records) = 0;
};

} // namespace quillmere
