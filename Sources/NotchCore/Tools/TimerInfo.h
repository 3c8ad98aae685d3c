#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// What the timer shows: the published state of the one countdown.
struct TimerInfo {
    // The kind of run. Stored and compared as its raw value, the case name.
    enum class Stage { plain, work, rest };

    double remaining = 0; // seconds left, never negative; 0 when finished
    double total = 0;     // length of the current run
    Stage stage = Stage::plain;
    bool isRunning = false;  // counting down now
    bool isFinished = false; // the run has ended and nothing new has started

    // Share of the run that has passed, 0…1; 0 for a run without length.
    double progress() const;
    // The time left as the clock shows it ("4:59", "1:02:03").
    QString clock() const;

    static QString rawValue(Stage stage);
    static std::optional<Stage> stageFromRawValue(const QString& rawValue);
    static QString title(Stage stage);
    // The symbol name the views draw for the stage.
    static QString symbol(Stage stage);

    friend bool operator==(const TimerInfo&, const TimerInfo&) = default;
};

} // namespace quillmere
