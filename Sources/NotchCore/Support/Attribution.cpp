#include "NotchCore/Support/Attribution.h"

namespace quillmere {

QString Attribution::Component::line() const {
    return title + QStringLiteral(" — ") + author + QStringLiteral(", ") + license;
}

const QList<Attribution::Component>& Attribution::components() {
    // What the program links, ships or downloads; the Linux build has no software-update
    // framework.
    static const QList<Component> list{
        {QStringLiteral("Qt 6"), QStringLiteral("The Qt Company"), QStringLiteral("LGPL-3.0"),
         QStringLiteral("https://www.qt.io")},
        {QStringLiteral("ICU"), QStringLiteral("Unicode, Inc."), QStringLiteral("Unicode-DFS-2016"),
         QStringLiteral("https://icu.unicode.org")},
        {QStringLiteral("Bootstrap Icons"), QStringLiteral("The Bootstrap Authors"),
         QStringLiteral("MIT"), QStringLiteral("https://icons.getbootstrap.com")},
        {QStringLiteral("Lato"), QStringLiteral("Łukasz Dziedzic"), QStringLiteral("OFL-1.1"),
         QStringLiteral("https://www.latofonts.com")},
        {QStringLiteral("ONNX Runtime"), QStringLiteral("Microsoft Corporation"),
         QStringLiteral("MIT"), QStringLiteral("https://onnxruntime.ai")},
        {QStringLiteral("Parakeet TDT 0.6B v3"), QStringLiteral("NVIDIA"),
         QStringLiteral("CC-BY-4.0"),
         QStringLiteral("https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3")},
    };
    return list;
}

QString Attribution::mandatoryLicense() {
    return QStringLiteral("CC-BY-4.0");
}

QList<Attribution::Component> Attribution::mandatory() {
    return mandatory(components());
}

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
