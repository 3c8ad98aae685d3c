#pragma once

// A search for the words of another platform (its products, settings, programs and key glyphs)
// in the texts this desktop shows. The words are kept as digests of their lower-case stems, so
// that the sources name them nowhere: a stem "7*…" is a prefix of 7 UTF-16 units, "3=…" a whole
// word of 3, compared as written, or in lower case after a "~" ("3=~…"); then come the first 16
// hex digits of the SHA-256 of its UTF-8.
#include <QCryptographicHash>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quillmere::test {

class WordSearch {
public:
    // Adjacent words that together name one thing, each given as a stem.
    struct Phrase {
        std::vector<QString> stems;
        QString what;
        bool englishOnly = false;
    };

    explicit WordSearch(std::vector<Phrase> phrases) : phrases_(std::move(phrases)) {}

    // The stem of a plain word ("Кофе" a whole word, "Коф*" a prefix, "~коф*" in any case), for
    // tables made in tests.
    static QString stemOf(QString plain) {
        const bool anyCase = plain.startsWith(QLatin1Char('~'));
        const bool prefix = plain.endsWith(QLatin1Char('*'));
        const QString word = plain.mid(anyCase ? 1 : 0, plain.size() - anyCase - prefix);
        return QString::number(word.size()) + (prefix ? QLatin1Char('*') : QLatin1Char('=')) +
               (anyCase ? QStringLiteral("~") : QString()) +
               digest(anyCase ? word.toLower() : word);
    }

    // A text's words as the search sees them: runs of letters and digits, and every other
    // character but spaces on its own.
    static QStringList tokens(const QString& text) {
        QStringList out;
        QString word;
        for (const QChar c : text.normalized(QString::NormalizationForm_C)) {
            if (c.isLetterOrNumber()) {
                word += c;
                continue;
            }
            if (!word.isEmpty()) {
                out << word;
                word.clear();
            }
            if (!c.isSpace()) {
                out << QString(c);
            }
        }
        if (!word.isEmpty()) {
            out << word;
        }
        return out;
    }

    // The first phrase in `text`: the words that matched and what they name.
    std::optional<std::pair<QString, QString>> find(const QString& text, bool english) const {
        const QStringList words = tokens(text);
        for (const Phrase& phrase : phrases_) {
            if (phrase.englishOnly && !english) {
                continue;
            }
            const auto count = static_cast<qsizetype>(phrase.stems.size());
            for (qsizetype i = 0; i + count <= words.size(); ++i) {
                bool all = true;
                for (qsizetype j = 0; j < count && all; ++j) {
                    all = matches(words[i + j], phrase.stems[size_t(j)]);
                }
                if (all) {
                    return std::pair{words.mid(i, count).join(QLatin1Char(' ')), phrase.what};
                }
            }
        }
        return std::nullopt;
    }

private:
    static QString digest(const QString& word) {
        return QString::fromLatin1(
            QCryptographicHash::hash(word.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    }

    bool matches(const QString& word, const QString& stem) const {
        qsizetype mark = 0;
        while (stem.at(mark).isDigit()) {
            ++mark;
        }
        const qsizetype length = stem.left(mark).toLongLong();
        const bool prefix = stem.at(mark) == QLatin1Char('*');
        const bool anyCase = stem.at(mark + 1) == QLatin1Char('~');
        if (word.size() < length || (!prefix && word.size() != length)) {
            return false;
        }
        const QString part = anyCase ? word.left(length).toLower() : word.left(length);
        auto known = digests_.constFind(part);
        if (known == digests_.constEnd()) {
            known = digests_.insert(part, digest(part));
        }
        return *known == stem.mid(mark + (anyCase ? 2 : 1));
    }

    std::vector<Phrase> phrases_;
    mutable QHash<QString, QString> digests_;
};

// Another platform's words, and the spelling the English texts do not use.
inline const WordSearch& platformWords() {
    static const WordSearch search({
        {{"3=8b3795aa25390811"}, "a computer or system of another maker"},
        {{"7=ac92e7613044a456"}, "a computer or system of another maker"},
        {{"5=aed6b7aa2a0511a9"}, "a computer or system of another maker"},
        {{"6=38fdf519314e3151"}, "another maker's products"},
        {{"4=23cbcfc3e80a6fe5"}, "another maker's products"},
        {{"4=7cdcbd87852f9d12"}, "another maker's products"},
        {{"5=f223faa96f229162"}, "another maker's products"},
        {{"6=c1076eecac8c58a7"}, "another maker's products"},
        {{"1=70b4b62a6095e612"}, "modifier glyphs of another keyboard"},
        {{"1=cfee57a700f0a551"}, "modifier glyphs of another keyboard"},
        {{"1=07d452828c2d2acf"}, "modifier glyphs of another keyboard"},
        {{"1=99ea73b19a138f51"}, "modifier glyphs of another keyboard"},
        {{"5*22a1f4af02c411eb", "11=7b25fbdbd7108a07"}, "another system's notification centre"},
        {{"12=7d31b83313991d4c", "4*45dd0c6183c9cff0"}, "another system's notification centre"},
        {{"10*698c9d49e4c80140"}, "another system's task program"},
        {{"9=7971dd7526694c6a"}, "another system's task program"},
        {{"4*~65dd7b82d91b21f4", "6*~a88912e2f8a75c76", "1=~5225a95b111d47bf",
          "4*~001a0b8adada29bd"},
         "a permission this desktop lacks"},
        {{"4=~a18b869b2e81c0c5", "4=~1044dec7206e8d7c", "6=~a0561fd649cdb6ba"},
         "a permission this desktop lacks"},
        {{"6*~4776b2527f01f36c", "6*~eea22a4b6b39df47"}, "another system's settings program"},
        {{"8*~15584a1c4f7bce7d", "6*~4776b2527f01f36c"}, "another system's settings program"},
        {{"6=6725e7bbcd28f3a8", "8=74a883a037bc227f"}, "another system's settings program"},
        {{"6=6725e7bbcd28f3a8", "11=66962f72a0888373"}, "another system's settings program"},
        {{"6=ba40ff241db36ac3"}, "another system's shell"},
        {{"4=49c1e208c54a34af"}, "another system's shell"},
        {{"9=fca7aa83d276c8bd"}, "another system's shell"},
        {{"9=08c9188c5d641e94"}, "another system's shell"},
        {{"4=~398991009da1d251", "3=~fcde2b2edba56bf4"}, "a menu bar this desktop does not have"},
        {{"4=~44e3907380c1d07c", "1=3973e022e93220f9", "3=~f9929fd1f3a8e5f8"},
         "a menu bar this desktop does not have"},
        {{"5*~42b6424f9d3a2d2c", "4=~44e3907380c1d07c"}, "a menu bar this desktop does not have"},
        {{"6*c2f831086320758f", "6*6a48cb65531a0ff9"}, "another system's shortcuts program"},
        {{"9=46e978d0c19397c7", "3=a172cedcae47474b"}, "another system's shortcuts program"},
        {{"7*~29f0f9e57066a6e5"}, "the spelling the English texts do not use (favourite)", true},
    });
    return search;
}

} // namespace quillmere::test
