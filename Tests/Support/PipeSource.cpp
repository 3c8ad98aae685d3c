/*
 * Loads a pipe source module on the private sound server when constructed and writes sine-wave
 * samples into that source's FIFO on demand. The FIFO's write end is opened lazily by the first
 * feed that finds a reader, then kept until destruction.
 */
#include "PipeSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cmath>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere::test {

PipeSource::PipeSource(const PrivateSoundServer& server, const QString& name)
    : name_(name), fifo_(folder_.filePath(QStringLiteral("mic.fifo"))) {
    // Holds only when the temporary folder exists, the server runs and pactl's load-module exits
    // with 0. The optional result counts as true only when pactl succeeded.
    loaded_ =
        folder_.isValid() && server.isRunning() &&
        server.pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                      "source_name=" + name_, "file=" + fifo_, QStringLiteral("format=float32le"),
                      QStringLiteral("rate=48000"), QStringLiteral("channels=1")});
}

PipeSource::~PipeSource() {
    if (writer_ >= 0) {
        ::close(writer_);
    }
}

bool PipeSource::feed(int count, float amplitude, double frequency) {
    if (writer_ < 0) {
        // A non-blocking write-only open of a FIFO fails while no reader has it open. So feed
        // returns false until the server opens it, and the next feed tries again.
        writer_ = ::open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK);
    }
    if (writer_ < 0) {
        return false;
    }
    // A zero or negative count gives no samples, so feed returns true once the FIFO is open.
    std::vector<float> tone(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < tone.size(); ++i) {
        // For example, at 440 Hz sample 48 is amplitude times sin(2π·440·48/48000), which is
        // sin(2π·0.44).
        tone[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * double(i) / rate));
    }
    const char* bytes = reinterpret_cast<const char*>(tone.data());
    std::size_t left = tone.size() * sizeof(float);
    // The pipe fills while nothing records: keep the event loop going while waiting for room.
    const QDeadlineTimer deadline(30000);
    while (left > 0 && !deadline.hasExpired()) {
        // A full pipe makes the non-blocking write fail instead of waiting. A partial write moves
        // the cursor past the bytes that went in.
        const ssize_t written = ::write(writer_, bytes, left);
        if (written > 0) {
            bytes += written;
            left -= static_cast<std::size_t>(written);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
    return left == 0;
}

} // namespace quillmere::test
