#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace quillmere {

// Where application icons come from, by the application's identifier.
class AppIconSource {
public:
    virtual ~AppIconSource() = default;
    // The application's icon, or nullopt when no installed application has that identifier.
    virtual std::optional<QImage> icon(const QString& bundleID) = 0;
};

} // namespace quillmere
