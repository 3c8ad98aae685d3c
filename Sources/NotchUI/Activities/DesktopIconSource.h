#pragma once

#include "NotchUI/Activities/AppIconSource.h"

namespace quillmere {

// Application icons on a Linux desktop: the desktop entry "<id>.desktop" (or its lower-case
// form) in the XDG application folders names the icon, which is a file path or a name in the
// icon theme. Identifiers come from other programs' notifications, so only plain identifiers
// (letters, digits, '.', '_' and '-', not starting with a dot) are looked up; anything that
// could name another path gives no icon.
class DesktopIconSource final : public AppIconSource {
public:
    std::optional<QImage> icon(const QString& bundleID) override;

    // The Icon= value of the main group of a desktop entry's text; empty when there is none.
    static QString iconKey(const QByteArray& desktopEntry);

    // Desktop entries and icon files larger than this are not read.
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    // Side in pixels of the icons handed out.
    static constexpr int iconSide = 64;
};

} // namespace quillmere
