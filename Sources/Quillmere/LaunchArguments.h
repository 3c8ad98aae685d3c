#pragma once

#include "Quillmere/SingleInstance.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace quillmere {

// The command line of a start, after Qt has taken its own options: nothing shows the panel,
// "--settings" opens the settings window. Anything else is refused with a text for the user.
class LaunchArguments {
public:
    static inline const QString settingsOption = QStringLiteral("--settings");

    // `arguments` without the program's name.
    static std::variant<SingleInstance::Request, QString> parse(const QStringList& arguments);

    LaunchArguments() = delete;
};

} // namespace quillmere
