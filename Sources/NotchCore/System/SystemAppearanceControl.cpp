/*
 * Keeps the colour-scheme setting's last answer and refreshes it on the global thread pool. isDark
 * returns that answer at once and starts a background reading. toggle reads only when no answer
 * has come, then writes the opposite value. Results come back through context_, and generation_
 * lets a write outdate a reading already under way.
 */
#include "NotchCore/System/SystemAppearanceControl.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SerialQueue.h"

#include <QPointer>
#include <QThreadPool>

namespace quillmere {

SystemAppearanceControl::SystemAppearanceControl(std::function<bool()> fallback,
                                                 ColorSchemeSetting setting)
    : fallback_(std::move(fallback)), setting_(std::move(setting)) {}

SystemAppearanceControl::~SystemAppearanceControl() = default;

void SystemAppearanceControl::startReading() const {
    if (reading_) {
        return;
    }
    reading_ = true;
    const QPointer<QObject> context = context_.get();
    QThreadPool::globalInstance()->start(
        [this, context, setting = setting_, generation = generation_] {
            std::optional<QString> stored = setting.value();
            SerialQueue::toMain(context, [this, generation, stored = std::move(stored)] {
                reading_ = false;
                // A write since this reading began has bumped generation_, so the answer it
                // carries is older. For example, a reading starts at 0 and a toggle takes
                // generation_ to 1, so the stale answer is dropped. reading_ is cleared either way
                // so that a later call can start a fresh reading.
                if (generation == generation_) {
                    answer_ = stored;
                }
            });
        });
}

bool SystemAppearanceControl::isDark() const {
    const std::optional<std::optional<QString>> answer = answer_;
    startReading();
    // An outer none (no answer yet) and an inner none (unreadable setting) both go to fallback_,
    // or to light without one. Any stored value other than "prefer-dark" counts as light.
    if (answer && *answer) {
        return **answer == QLatin1String("prefer-dark");
    }
    return fallback_ ? fallback_() : false;
}

void SystemAppearanceControl::take(std::optional<QString> stored) const {
    ++generation_;
    answer_ = std::move(stored);
}

void SystemAppearanceControl::toggle(std::function<void(bool)> done) const {
    if (writing_) {
        if (done) {
            done(false);
        }
        return;
    }
    writing_ = true;
    // The tool may take up to its time limit: the panel goes on meanwhile.
    const QPointer<QObject> context = context_.get();
    // fallback_ runs here on the main thread, before the task starts; its answer counts only when
    // the setting reads as none.
    QThreadPool::globalInstance()->start([this, context, setting = setting_, known = answer_,
                                          fallbackDark = fallback_ ? fallback_() : false,
                                          done = std::move(done)] {
        const std::optional<QString> stored = known ? *known : setting.value();
        const bool dark = stored ? *stored == QLatin1String("prefer-dark") : fallbackDark;
        QString error;
        const bool written = setting.write(!dark, &error);
        SerialQueue::toMain(context, [this, known, stored, dark, written, error, done] {
            writing_ = false;
            // A reading made for this press is kept even when the write fails, so the next toggle
            // need not read again.
            if (!known) {
                take(stored);
            }
            if (written) {
                // The written value becomes the answer at once, and the generation bump in take
                // drops any reading started before it.
                take(!dark ? QStringLiteral("prefer-dark") : QStringLiteral("default"));
            } else {
                qCCritical(Log::system()).noquote() << "Тема не переключилась:" << error;
            }
            if (done) {
                done(written);
            }
        });
    });
}

} // namespace quillmere
