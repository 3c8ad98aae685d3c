#include "NotchCore/Shelf/Pasteboard.h"

namespace quillmere {

namespace {

// Reads through the pasteboard's own calls, on the calling thread.
class DirectPasteboardReader final : public PasteboardReader {
public:
    explicit DirectPasteboardReader(const Pasteboard& pasteboard) : pasteboard_(pasteboard) {}

    std::optional<QStringList> types() override { return pasteboard_.types(); }

    PasteboardData data(const QString& type, qsizetype byteLimit) override {
        if (const auto known = pasteboard_.size(type); known && *known > byteLimit) {
            return {PasteboardData::Status::tooLarge, {}};
        }
        std::optional<QByteArray> bytes;
        if (type == QStringLiteral("text/plain")) {
            if (const std::optional<QString> text = pasteboard_.text()) {
                bytes = text->toUtf8();
            }
        } else {
            bytes = pasteboard_.data(type);
        }
        if (!bytes) {
            return {};
        }
        if (bytes->size() > byteLimit) {
            return {PasteboardData::Status::tooLarge, {}};
        }
        return {PasteboardData::Status::data, *bytes};
    }

private:
    const Pasteboard& pasteboard_;
};

} // namespace

void Pasteboard::read(std::function<void(PasteboardReader&)> work, std::function<void()> done) {
    DirectPasteboardReader reader(*this);
    work(reader);
    done();
}

PasteboardContents Pasteboard::contents(qsizetype byteLimit) const {
    PasteboardContents contents;
    PasteboardItem item;
    qsizetype total = 0;
    for (const QString& type : types()) {
        // A size known beforehand spares reading what cannot be kept.
        if (const auto known = size(type); known && total + *known > byteLimit) {
            contents.isComplete = false;
            return contents;
        }
        const std::optional<QByteArray> bytes = data(type);
        if (!bytes || bytes->isEmpty()) {
            continue;
        }
        if (total + bytes->size() > byteLimit) {
            contents.isComplete = false;
            return contents;
        }
        total += bytes->size();
        item.insert(type, *bytes);
    }
    if (!item.isEmpty()) {
        contents.items.append(item);
    }
    return contents;
}

bool Pasteboard::writeItems(const QList<PasteboardItem>&) {
    return false;
}

} // namespace quillmere
