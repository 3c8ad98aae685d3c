#pragma once

namespace quillmere {

// How the program's frames reach the X server. Qt's X11 backing store can share its image with
// the server (MIT-SHM), but then makes a round trip before it paints again into a rectangle the
// server may not have read yet: with an equalizer bouncing in one rectangle, every frame would
// wait for the server and wake two more threads. Our frames are small (about a kilobyte while a
// track plays), so they go as plain image requests, which need no answer.
class X11FrameTransfer {
public:
    // Call before the QApplication exists: Qt reads the choice when it connects to the display.
    // A choice the user made with QT_XCB_NO_MITSHM stands; ours is not passed on to the programs
    // started later.
    static void usePlainRequests();
};

} // namespace quillmere
