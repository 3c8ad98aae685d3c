#pragma once

#include "PrivateSoundServer.h"

#include <QString>
#include <QTemporaryDir>

namespace quillmere::test {

// A microphone the test speaks into: a pipe source on a private sound server, 48 kHz mono float,
// fed with tones through its FIFO. The server reads the FIFO only while something records from
// the source, so a feed waits (up to a generous deadline) for room in the pipe.
class PipeSource {
public:
    static constexpr int rate = 48000;

    // Loads the source as `name` on `server`, which must outlive this object.
    explicit PipeSource(const PrivateSoundServer& server,
                        const QString& name = QStringLiteral("pipe"));
    ~PipeSource();
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;

    bool isLoaded() const { return loaded_; }
    const QString& name() const { return name_; }

    // Writes `count` samples of a `frequency` Hz sine at `amplitude` (0 for silence); false when
    // they did not all go in before the deadline.
    bool feed(int count, float amplitude, double frequency = 440);

private:
    QTemporaryDir folder_;
    QString name_;
    QString fifo_;
    bool loaded_ = false;
    int writer_ = -1;
};

} // namespace quillmere::test
