#include "Tessaline/CommandReader.h"

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace quillmere {

namespace {

locale_t cLocale = nullptr;
pthread_once_t cLocaleOnce = PTHREAD_ONCE_INIT;

void createCLocale() {
    cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
}

// Reads a decimal number the way atof does (leading white space skipped, the longest valid
// prefix taken, 0 when there is none), but always with a full stop as the decimal separator.
double parsePosition(const char* text) {
    pthread_once(&cLocaleOnce, createCLocale);
    return cLocale != nullptr ? strtod_l(text, nullptr, cLocale) : atof(text);
}

} // namespace

ssize_t CommandLines::readDescriptor(void* source, char* into, size_t size) {
    return read(*static_cast<const int*>(source), into, size);
}

CommandLines::CommandLines(Read read, void* source) : read_(read), source_(source) {}

CommandLines::Next CommandLines::next() {
    for (;;) {
        char* const pending = buffer_ + start_;
        auto* const feed = static_cast<char*>(memchr(pending, '\n', end_ - start_));
        if (feed != nullptr) {
            start_ = static_cast<size_t>(feed - buffer_) + 1;
            if (discarding_) {
                discarding_ = false;
                return Next::tooLong;
            }
            *feed = '\0';
            text_ = pending;
            return Next::line;
        }
        if (discarding_ || end_ - start_ == sizeof buffer_) {
            // A full buffer without a line feed: the line does not fit, and what is left of it
            // goes too, read by read, up to its line feed.
            discarding_ = true;
            start_ = end_ = 0;
        } else if (start_ > 0) {
            memmove(buffer_, pending, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        // Never full here, so there is room for what comes and for the terminator of a last line.
        const ssize_t count = read_(source_, buffer_ + end_, sizeof buffer_ - end_);
        if (count > 0) {
            end_ += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // The end of the input; a read error ends it too.
        if (discarding_) {
            discarding_ = false;
            return Next::tooLong;
        }
        if (end_ == 0) {
            return Next::end;
        }
        buffer_[end_] = '\0';
        text_ = buffer_;
        end_ = 0;
        return Next::line;
    }
}

const CommandReader::Command CommandReader::commands[9] = {
    {"play", MRMediaRemoteCommandPlay},
    {"pause", MRMediaRemoteCommandPause},
    {"toggle", MRMediaRemoteCommandTogglePlayPause},
    {"next", MRMediaRemoteCommandNextTrack},
    {"previous", MRMediaRemoteCommandPreviousTrack},
    {"shuffle", MRMediaRemoteCommandAdvanceShuffleMode},
    {"repeat", MRMediaRemoteCommandAdvanceRepeatMode},
    {"like", MRMediaRemoteCommandLikeTrack},
    {"dislike", MRMediaRemoteCommandDislikeTrack},
};

CommandReader::CommandReader(Bridge& bridge) : bridge_(bridge) {}

CommandReader::Outcome CommandReader::handle_command(char* line) {
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
        line[--length] = '\0';
    }
    if (length == 0) {
        return Outcome::ignored;
    }
    const NowPlayingFramework& framework = bridge_.framework();
    if (strncmp(line, "seek ", 5) == 0) {
        const double position = parsePosition(line + 5);
        // A position that is not a number ("nan", "inf") is not passed on to the player.
        if (framework.mr_set_elapsed != nullptr && isfinite(position)) {
            framework.mr_set_elapsed(position);
        }
        bridge_.schedule_snapshot();
        return Outcome::handled;
    }
    if (strcmp(line, "refresh") == 0) {
        bridge_.refresh();
        return Outcome::handled;
    }
    if (strcmp(line, "quit") == 0) {
        return Outcome::quit;
    }
    for (const Command& command : commands) {
        if (strcmp(line, command.word) == 0) {
            if (framework.mr_send != nullptr) {
                framework.mr_send(command.number, nullptr);
            }
            bridge_.schedule_snapshot();
            return Outcome::handled;
        }
    }
    fprintf(stderr, "неизвестная команда: %s\n", line);
    return Outcome::unknown;
}

void CommandReader::command_loop(int input, LineWriter& writer) {
    CommandLines lines(CommandLines::readDescriptor, &input);
    for (bool reading = true; reading;) {
        switch (lines.next()) {
        case CommandLines::Next::line:
            reading = handle_command(lines.text()) != Outcome::quit;
            break;
        case CommandLines::Next::tooLong:
            fputs("слишком длинная команда отброшена\n", stderr);
            break;
        case CommandLines::Next::end:
            reading = false;
            break;
        }
    }
    // Ends the process without running exit handlers: the other threads (queue workers, the
    // provider's own) keep running until the end, and nothing of theirs is torn down under them.
    writer.close_for_exit();
    _exit(0);
}

} // namespace quillmere
