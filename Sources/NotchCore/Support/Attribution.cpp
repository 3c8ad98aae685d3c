/*
 * Holds the fixed list of outside works this build credits, formats each as one display line, and
 * picks out the works whose licence must always be credited. `components()` builds the list once
 * and hands out the same reference on every call. `mandatory()` filters that list, and its
 * overload filters any list given. Both keep list order and match licences by exact text.
 */
#include "NotchCore/Support/Attribution.h"

namespace quillmere {

// The address is left out, so two components that differ only in `url` give the same line; for
// example, title "A", author "B" and licence "MIT" give "A — B, MIT".
QString Attribution::Component::line() const {
    return title + QStringLiteral(" — ") + author + QStringLiteral(", ") + license;
}

// The list is a function-local static, built on the first call and kept for the rest of the
// program. The returned reference therefore stays valid, and the order written here is the order
// shown and the order `mandatory()` keeps.
const QList<Attribution::Component>& Attribution::components() {
    // What the program links, ships or downloads: the speech model and its ONNX export first,
    // then the engine that runs it, then the rest. The Linux build has no software-update
    // framework.
    static const QList<Component> list{
        {QStringLiteral("Parakeet TDT 0.6B v3"), QStringLiteral("NVIDIA"),
         QStringLiteral("CC-BY-4.0"),
         QStringLiteral("https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3")},
        {QStringLiteral("Parakeet TDT 0.6B v3 для ONNX"), QStringLiteral("istupakov"),
         QStringLiteral("CC-BY-4.0"),
         QStringLiteral("https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx")},
        {QStringLiteral("ONNX Runtime"), QStringLiteral("Microsoft Corporation"),
         QStringLiteral("MIT"), QStringLiteral("https://onnxruntime.ai")},
        {QStringLiteral("Qt 6"), QStringLiteral("The Qt Company"), QStringLiteral("LGPL-3.0"),
         QStringLiteral("https://www.qt.io")},
        {QStringLiteral("ICU"), QStringLiteral("Unicode, Inc."), QStringLiteral("Unicode-DFS-2016"),
         QStringLiteral("https://icu.unicode.org")},
        {QStringLiteral("libical"), QStringLiteral("The libical developers"),
         QStringLiteral("MPL-2.0"), QStringLiteral("https://libical.github.io/libical/")},
        {QStringLiteral("SQLite"), QStringLiteral("The SQLite developers"),
         QStringLiteral("Public domain"), QStringLiteral("https://sqlite.org")},
        {QStringLiteral("libplist"), QStringLiteral("The libimobiledevice project"),
         QStringLiteral("LGPL-2.1"), QStringLiteral("https://libimobiledevice.org")},
        {QStringLiteral("libarchive"), QStringLiteral("The libarchive project"),
         QStringLiteral("BSD-2-Clause"), QStringLiteral("https://www.libarchive.org")},
        {QStringLiteral("simdjson"), QStringLiteral("The simdjson authors"),
         QStringLiteral("Apache 2.0"), QStringLiteral("https://simdjson.org")},
        {QStringLiteral("Bootstrap Icons"), QStringLiteral("The Bootstrap Authors"),
         QStringLiteral("MIT"), QStringLiteral("https://icons.getbootstrap.com")},
        {QStringLiteral("Lato"), QStringLiteral("Łukasz Dziedzic"), QStringLiteral("OFL-1.1"),
         QStringLiteral("https://www.latofonts.com")},
    };
    return list;
}

// Matching is exact and case-sensitive, so a component must spell its licence exactly like this
// text to be picked.
QString Attribution::mandatoryLicense() {
    return QStringLiteral("CC-BY-4.0");
}

QList<Attribution::Component> Attribution::mandatory() {
    return mandatory(components());
}

// Duplicates pass through as often as they appear, and an empty input gives an empty list; with
// the shipped list, the first two entries match.
QList<Attribution::Component> Attribution::mandatory(const QList<Component>& from) {
    QList<Component> out;
    for (const Component& component : from) {
        if (component.license == mandatoryLicense()) {
            out << component;
        }
    }
    return out;
}

} // namespace quillmere
