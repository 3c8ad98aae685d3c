/*
 * Builds an X settings block for tests: each call appends one entry to the body and counts it, and
 * bytes() puts a 12-byte header in front of the body. Numbers follow the byte order chosen at
 * construction, and names and string values are zero-padded to a multiple of four bytes.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace quillmere::test {

// An X settings block as a settings manager publishes it, built entry by entry.
class XSettingsBlock {
public:
    explicit XSettingsBlock(bool bigEndian = false) : bigEndian_(bigEndian) {}

    XSettingsBlock& string(const QByteArray& name, const QByteArray& value) {
        entry(1, name);
        card32(std::uint32_t(value.size()));
        padded(value);
        return *this;
    }
    XSettingsBlock& integer(const QByteArray& name, std::int32_t value) {
        entry(0, name);
        card32(std::uint32_t(value));
        return *this;
    }
    XSettingsBlock& color(const QByteArray& name) {
        entry(2, name);
        // A colour's value is eight bytes, filled here with 0x7f.
        body_.append(8, '\x7f');
        return *this;
    }
    // The header with `count` entries (the number added unless given) and the entries.
    QByteArray bytes(std::optional<std::uint32_t> count = std::nullopt) const {
        XSettingsBlock header(bigEndian_);
        header.body_.append(char(bigEndian_ ? 1 : 0));
        header.body_.append(3, '\0');
        header.card32(7);
        // An explicit count lets a test claim more or fewer entries than the body holds.
        header.card32(count.value_or(count_));
        return header.body_ + body_;
    }

private:
    void entry(char type, const QByteArray& name) {
        ++count_;
        body_.append(type);
        body_.append('\0');
        card16(std::uint16_t(name.size()));
        padded(name);
        // Every entry is given the serial 1.
        card32(1);
    }
    void card16(std::uint16_t value) {
        char bytes[2];
        bigEndian_ ? qToBigEndian(value, bytes) : qToLittleEndian(value, bytes);
        body_.append(bytes, 2);
    }
    void card32(std::uint32_t value) {
        char bytes[4];
        bigEndian_ ? qToBigEndian(value, bytes) : qToLittleEndian(value, bytes);
        body_.append(bytes, 4);
    }
    void padded(const QByteArray& data) {
        body_.append(data);
        // Pads to the next multiple of four: a 3-byte name gets one zero, a 4-byte name none.
        body_.append((4 - data.size() % 4) % 4, '\0');
    }

    bool bigEndian_;
    std::uint32_t count_ = 0;
    QByteArray body_;
};

} // namespace quillmere::test
