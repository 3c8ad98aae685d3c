/*
 * Prints the refusal on standard error, flushed before the alert runs, and then hands the same
 * content to the alert runner.
 */
#include "Quillmere/StartRefusal.h"

#include <cstdio>

namespace quillmere {

void StartRefusal::show(AlertRunner& runner, const AlertContent& content,
                        std::function<void()> closed) {
    std::fputs(qPrintable(QStringLiteral("Quillmere: ") + content.message + QLatin1Char('\n') +
                          content.informative + QLatin1Char('\n')),
               stderr);
    std::fflush(stderr);
    // The runner's result code is ignored, and an empty callback is skipped.
    runner.run(content, [closed = std::move(closed)](int) {
        if (closed) {
            closed();
        }
    });
}

} // namespace quillmere
