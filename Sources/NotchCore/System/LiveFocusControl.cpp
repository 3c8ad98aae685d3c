/*
 * Drives the focus shortcuts through a Runner. check and run work on the serial queue and hand
 * their results back to the main thread, while checkNow and disableNow block the caller. Each run
 * bumps attempt_, and apply drops any result whose number is no longer the latest, so only the
 * newest request can undo the hold. The hold flag is written to the defaults on every change,
 * which lets a later launch find a hold that was never released.
 */
#include "NotchCore/System/LiveFocusControl.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"

#include <QPointer>

namespace quillmere {

LiveFocusControl::LiveFocusControl(FocusShortcutNames names, std::shared_ptr<Runner> runner,
                                   DefaultsStore& defaults)
    : names_(std::move(names)), runner_(std::move(runner)), defaults_(defaults) {
    // Only the remembered hold is read; isHolding_ stays false until releaseStaleHold takes that
    // hold over.
    restoredHold_ = defaults_.boolValue(Keys::holding).value_or(false);
}

LiveFocusControl::~LiveFocusControl() = default;

bool LiveFocusControl::listsBoth(const RunResult& result, const FocusShortcutNames& names) {
    if (!result.ok) {
        return false;
    }
    // Lines are compared whole. With names "Focus On" and "Focus Off", the output "Focus On\nFocus
    // Off\n" passes, but " Focus On" would not match.
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.contains(names.on) && lines.contains(names.off);
}

void LiveFocusControl::check() {
    // The worker gets copies of the names and the runner, so a later setNames cannot change a
    // check already in flight.
    const FocusShortcutNames names = names_;
    const std::shared_ptr<Runner> runner = runner_;
    QPointer<QObject> context = context_.get();
    queue_.async([this, names, runner, context] {
        const bool found = listsBoth(runner->run({QStringLiteral("list")}, runTimeLimit), names);
        SerialQueue::toMain(context, [this, found] {
            installed_ = found;
            if (onChange) {
                // onChange is copied before the call, so the handler can reassign onChange without
                // destroying the function that is running.
                const auto report = onChange;
                report(found);
            }
            qCInfo(Log::system()).noquote()
                << QStringLiteral("Быстрые команды фокуса: %1")
                       .arg(found ? QStringLiteral("на месте") : QStringLiteral("не найдены"));
        });
    });
}

bool LiveFocusControl::checkNow() {
    installed_ = listsBoth(runner_->run({QStringLiteral("list")}, runTimeLimit), names_);
    return *installed_;
}

void LiveFocusControl::setHolding(bool value) {
    isHolding_ = value;
    defaults_.setValue(Keys::holding, value);
}

bool LiveFocusControl::enable() {
    // Only a known absence blocks; while installed_ is still unknown, the run goes ahead.
    if (installed_ == false) {
        qCInfo(Log::system()) << "Фокус не включить: быстрых команд нет";
        return false;
    }
    // The hold is set before the run finishes; previous lets apply restore it if the run fails.
    const bool previous = isHolding_;
    setHolding(true);
    run(names_.on, true, previous);
    return true;
}

bool LiveFocusControl::disable(bool force) {
    if (!force && !isHolding_) {
        return false;
    }
    const bool previous = isHolding_;
    setHolding(false);
    run(names_.off, false, previous);
    return true;
}

bool LiveFocusControl::releaseStaleHold() {
    if (!restoredHold_ || isHolding_) {
        return false;
    }
    qCInfo(Log::system()) << "Фокус остался от прошлого запуска: снимаем";
    restoredHold_ = false;
    // Marked as holding first so that disable(false) passes its check. If the run then fails,
    // apply restores true and the hold stays recorded.
    setHolding(true);
    return disable(false);
}

bool LiveFocusControl::disableNow(bool force) {
    if (!force && !isHolding_) {
        return false;
    }
    setHolding(false);
    // Bumping the attempt makes apply drop any asynchronous result still on its way.
    ++attempt_;
    const RunResult result = runner_->run({QStringLiteral("run"), names_.off}, quitTimeLimit);
    if (result.ok) {
        return true;
    }
    qCCritical(Log::system()) << "Фокус не снят при выходе";
    // The focus mode may still be on: the next launch must find the hold and release it.
    setHolding(true);
    defaults_.sync();
    return false;
}

void LiveFocusControl::setNames(const FocusShortcutNames& names) {
    if (names == names_) {
        return;
    }
    names_ = names;
    installed_.reset();
    if (onChange) {
        const auto report = onChange;
        report(std::nullopt);
    }
    check();
}

void LiveFocusControl::run(const QString& name, bool turningOn, bool previous) {
    const int noted = ++attempt_;
    const std::shared_ptr<Runner> runner = runner_;
    QPointer<QObject> context = context_.get();
    queue_.async([this, runner, context, name, turningOn, previous, noted] {
        const bool ok = runner->run({QStringLiteral("run"), name}, runTimeLimit).ok;
        SerialQueue::toMain(context, [this, ok, turningOn, previous, noted] {
            apply(ok, turningOn, previous, noted);
        });
    });
}

void LiveFocusControl::apply(bool ok, bool turningOn, bool previous, int attempt) {
    // Stale results and successes need nothing. For example, enable is attempt 1 and disable is
    // attempt 2, so a late failure of attempt 1 leaves the hold as disable set it.
    if (attempt != attempt_ || ok) {
        return;
    }
    qCCritical(Log::system()).noquote()
        << QStringLiteral("Быстрая команда фокуса не выполнилась: %1")
               .arg(turningOn ? QStringLiteral("включение") : QStringLiteral("выключение"));
    setHolding(previous);
    if (onFailure) {
        const auto report = onFailure;
        report(turningOn);
    }
}

} // namespace quillmere
