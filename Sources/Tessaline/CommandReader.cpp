#include "Tessaline/CommandReader.h"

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

void CommandReader::command_loop(FILE* input, LineWriter& writer) {
    char line[512];
    while (fgets(line, sizeof line, input) != nullptr) {
        if (handle_command(line) == Outcome::quit) {
            break;
        }
    }
    // Ends the process without running exit handlers: the other threads (queue workers, the
    // provider's own) keep running until the end, and nothing of theirs is torn down under them.
    writer.close_for_exit();
    _exit(0);
}

} // namespace quillmere
