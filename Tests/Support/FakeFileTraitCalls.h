#pragma once

#include "NotchCore/Support/LinuxFileTraitCalls.h"

#include <QByteArray>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <functional>

namespace quillmere::test {

// The system's calls, with what a test needs in between: a refused group change or attribute,
// a step run between asking a length and reading what it measured (to grow it, or to swap the
// file), and attributes of a kind the file system here cannot hold, answered from memory.
class FakeFileTraitCalls final : public LinuxFileTraitCalls {
public:
    int refuseGroupChange = 0;                 // errno of every group change; 0: the system's
    QMap<QByteArray, int> refuseAttribute;     // errno of writing the named attribute
    QMap<QByteArray, QByteArray> pretended;    // listed and read besides the file's own
    QMap<QByteArray, QByteArray> pretendedSet; // what was written of the pretended names
    std::function<void()> beforeList;          // before each call that lists the names
    std::function<void()> afterListLength;     // after each call that asks their length
    std::function<void(const QByteArray& name)> afterLength; // ... and a value's length

    ssize_t listAttributes(int descriptor, char* names, size_t size) override {
        if (beforeList) {
            beforeList();
        }
        QByteArray extra;
        for (auto it = pretended.cbegin(); it != pretended.cend(); ++it) {
            extra += it.key() + '\0';
        }
        ssize_t own = LinuxFileTraitCalls::listAttributes(descriptor, nullptr, 0);
        if (own < 0) {
            return own;
        }
        if (size == 0) {
            if (afterListLength) {
                afterListLength();
            }
            return own + extra.size();
        }
        own = LinuxFileTraitCalls::listAttributes(descriptor, names, size);
        if (own < 0) {
            return own;
        }
        if (size_t(own + extra.size()) > size) {
            errno = ERANGE;
            return -1;
        }
        std::memcpy(names + own, extra.constData(), size_t(extra.size()));
        return own + extra.size();
    }

    ssize_t readAttribute(int descriptor, const char* name, void* value, size_t size) override {
        ssize_t result = 0;
        if (const auto it = pretended.constFind(name); it != pretended.cend()) {
            result = it->size();
            if (size != 0 && size < size_t(it->size())) {
                errno = ERANGE;
                return -1;
            }
            if (size != 0) {
                std::memcpy(value, it->constData(), size_t(it->size()));
            }
        } else {
            result = LinuxFileTraitCalls::readAttribute(descriptor, name, value, size);
        }
        if (size == 0 && result >= 0 && afterLength) {
            afterLength(name);
        }
        return result;
    }

    int writeAttribute(int descriptor, const char* name, const void* value, size_t size) override {
        if (const int error = refuseAttribute.value(name); error != 0) {
            errno = error;
            return -1;
        }
        if (pretended.contains(name)) {
            pretendedSet.insert(name, QByteArray(static_cast<const char*>(value), qsizetype(size)));
            return 0;
        }
        return LinuxFileTraitCalls::writeAttribute(descriptor, name, value, size);
    }

    int changeGroup(int descriptor, gid_t group) override {
        if (refuseGroupChange != 0) {
            errno = refuseGroupChange;
            return -1;
        }
        return LinuxFileTraitCalls::changeGroup(descriptor, group);
    }
};

} // namespace quillmere::test
