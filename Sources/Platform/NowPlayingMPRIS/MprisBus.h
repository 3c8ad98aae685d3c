#pragma once

// A private connection to the session bus and the few MPRIS reads the provider needs. Every call
// waits at most a short while, so a player that hangs cannot hold a snapshot for long.
#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// What one MPRIS player says about itself (org.mpris.MediaPlayer2.Player properties).
struct MprisPlayerState {
    std::string busName;
    std::string owner;          // the unique name behind busName
    std::string playbackStatus; // Playing, Paused or Stopped
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::string trackId;
    std::string artUrl;
    std::optional<int64_t> lengthUs;
    std::optional<int64_t> positionUs;
    std::optional<double> rate;
    std::optional<bool> shuffle;
    std::string loopStatus;
    bool hasMetadata = false;
};

// How a player names itself (org.mpris.MediaPlayer2 properties); empty when it does not say.
struct MprisPlayerName {
    std::string identity;     // Identity: the name to show
    std::string desktopEntry; // DesktopEntry: the id of its desktop entry, without ".desktop"
};

class MprisBus {
public:
    static constexpr int callTimeoutMs = 500;
    static constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* namePrefix = "org.mpris.MediaPlayer2.";

    MprisBus() = default;
    ~MprisBus();
    MprisBus(const MprisBus&) = delete;
    MprisBus& operator=(const MprisBus&) = delete;

    // Connects on first use, and again after the bus went away.
    bool connect();
    DBusConnection* connection() const { return connection_; }

    std::vector<std::string> playerNames();
    std::optional<MprisPlayerState> readPlayer(const std::string& busName);
    MprisPlayerName readName(const std::string& busName);
    uint32_t processIdOf(const std::string& busName);

    // Calls a method of the player interface; `append` adds the arguments.
    bool callPlayer(const std::string& busName, const char* method,
                    void (*append)(DBusMessageIter*, const void*) = nullptr,
                    const void* argument = nullptr);
    bool setPlayerProperty(const std::string& busName, const char* property, int type,
                           const void* value);

private:
    DBusMessage* call(DBusMessage* message);

    DBusConnection* connection_ = nullptr;
};

// Reads an a{sv} of player properties into `state`.
void readPlayerProperties(DBusMessageIter* dictionary, MprisPlayerState& state);

} // namespace quillmere
