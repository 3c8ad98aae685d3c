#pragma once

#include "Quillmere/SingleInstance.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace quillmere {

// One connection the running instance accepted: it may ask which session the instance runs in,
// then send one knock line, nothing else, each within the peer timeout.
class InstancePeer final : public QObject {
public:
    // What the instance answers a start that asks for its session.
    using SessionLine = std::function<QByteArray()>;
    // What a knock asks of the instance.
    using Asked = std::function<void(SingleInstance::Request)>;

    InstancePeer(int descriptor, QObject* parent, SessionLine sessionLine, Asked asked);
    ~InstancePeer() override;

    // Closes the connection at once; the object goes later, as this may run inside its own
    // notifier's signal.
    void close();

    // A line is decided as a whole, so no more than the longest knock is ever read at a time;
    // after a knock nothing more is read.
    void read();

private:
    void act(const QByteArray& line);
    void shut();

    SessionLine sessionLine_;
    Asked asked_;
    int descriptor_;
    QSocketNotifier* notifier_;
    QTimer* timeout_;
    QByteArray buffer_;
    // The start has been told the session.
    bool answered_ = false;
};

} // namespace quillmere
