#pragma once

#include <QString>

namespace quillmere {

// The Russian plural form of a count for our log lines (which are Russian in every interface
// language): "1 файл", "3 файла", "5 файлов", "21 файл", "11 файлов".
class RussianPlural {
public:
    // The one of `one`, `few` and `many` that agrees with `count`, with %1 replaced by it.
    static QString form(qint64 count, const QString& one, const QString& few, const QString& many);
};

} // namespace quillmere
