#pragma once

#include <QList>
#include <QString>

namespace quillmere {

// The outside works this build contains and credits in the settings window's about section.
class Attribution {
public:
    struct Component {
        QString title;
        QString author;
        QString license;
        QString url;

        // "title — author, license"; the address is not part of the line.
        QString line() const;

        friend bool operator==(const Component&, const Component&) = default;
    };

    static const QList<Component>& components();

    // The licence whose works must always be credited.
    static QString mandatoryLicense();
    // The components under `mandatoryLicense`, in list order.
    static QList<Component> mandatory();
    static QList<Component> mandatory(const QList<Component>& from);
};

} // namespace quillmere
