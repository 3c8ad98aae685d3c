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
                if (generation == generation_) {
                    answer_ = stored;
                }
            });
        });
}

bool SystemAppearanceControl::isDark() const {
    const std::optional<std::optional<QString>> answer = answer_;
    startReading();
    if (answer && *answer) {
        return **answer == QLatin1String("prefer-dark");
    }
    return fallback_ ? fallback_() : false;
}

void SystemAppearanceControl::take(std::optional<QString> stored) const {
    ++generation_;
    answer_ = std::move(stored);
}

bool SystemAppearanceControl::toggle() const {
    if (!answer_) {
        take(setting_.value());
    }
    const bool dark =
        *answer_ ? **answer_ == QLatin1String("prefer-dark") : (fallback_ ? fallback_() : false);
    QString error;
    if (setting_.write(!dark, &error)) {
        take(!dark ? QStringLiteral("prefer-dark") : QStringLiteral("default"));
        return true;
    }
    qCCritical(Log::system()).noquote() << "Тема не переключилась:" << error;
    return false;
}

} // namespace quillmere
