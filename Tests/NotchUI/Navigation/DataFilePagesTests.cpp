// The pages of font files mapped for reading and of ICU's data go back to the system and read the
// same afterwards; no other mapping is touched.
#include "NotchUI/DataFilePages.h"

#include <QTemporaryDir>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

constexpr int pages = 8;

// A file of eight pages mapped privately, every page read (or, writable, written) once.
class MappedFile {
public:
    MappedFile(const QString& path, bool writable) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes_.resize(pages * page_);
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            bytes_[i] = static_cast<char>(i * 7 + i / page_);
        }
        const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(write(fd, bytes_.data(), bytes_.size()), ssize_t(bytes_.size()));
        const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
        data_ = static_cast<char*>(mmap(nullptr, size(), protection, MAP_PRIVATE, fd, 0));
        close(fd);
        EXPECT_NE(data_, MAP_FAILED);
        for (std::size_t at = 0; at < size(); at += page_) {
            if (writable) {
                data_[at] = 'w';
                bytes_[at] = 'w';
            }
            sum_ += static_cast<unsigned char>(data_[at]);
        }
    }
    ~MappedFile() { munmap(data_, size()); }

    std::size_t size() const { return pages * page_; }
    bool same() const { return std::string(data_, size()) == bytes_; }
    // How many of its pages are in the program's memory.
    int inMemory() const {
        const int pagemap = open("/proc/self/pagemap", O_RDONLY);
        int count = 0;
        for (std::size_t at = 0; at < size(); at += page_) {
            const auto address = reinterpret_cast<std::uintptr_t>(data_ + at);
            std::uint64_t entry = 0;
            if (pread(pagemap, &entry, sizeof entry, off_t(address / page_ * sizeof entry)) ==
                    sizeof entry &&
                entry >> 63 & 1) {
                ++count;
            }
        }
        close(pagemap);
        return count;
    }

private:
    std::size_t page_ = 0;
    std::string bytes_;
    char* data_ = nullptr;
    unsigned sum_ = 0;
};

TEST(DataFilePages, OnlyFontFilesMappedToReadGoBackAndTheyReadTheSame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MappedFile font(dir.filePath(QStringLiteral("Face Bold.TTF")), false);
    const MappedFile other(dir.filePath(QStringLiteral("notes.txt")), false);
    // A font mapped for writing holds what was written, which would be lost.
    const MappedFile written(dir.filePath(QStringLiteral("written.otf")), true);
    ASSERT_EQ(font.inMemory(), pages);
    ASSERT_EQ(other.inMemory(), pages);
    ASSERT_EQ(written.inMemory(), pages);
    ASSERT_GE(DataFilePages::resident(), font.size());

    EXPECT_GE(DataFilePages::giveBack(), font.size());

    EXPECT_EQ(font.inMemory(), 0);
    EXPECT_EQ(DataFilePages::resident(), 0u);
    EXPECT_EQ(other.inMemory(), pages);
    EXPECT_EQ(written.inMemory(), pages);
    // Read again, the font's pages come back from the file with the same bytes.
    EXPECT_TRUE(font.same());
    EXPECT_TRUE(written.same());
    EXPECT_GT(font.inMemory(), 0);
}

// A date format in Russian, made anew: it reads ICU's data.
std::string russianDate() {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton("EEEEdMMMMy", icu::Locale("ru"), status));
    if (U_FAILURE(status) || !format) {
        return {};
    }
    icu::UnicodeString text;
    std::string out;
    format->format(1710241200000.0, text).toUTF8String(out);
    return out;
}

TEST(DataFilePages, IcuDataGoesBackAndReadsTheSame) {
    const std::string before = russianDate();
    ASSERT_FALSE(before.empty());
    ASSERT_GT(DataFilePages::resident(), 0u);

    EXPECT_GT(DataFilePages::giveBack(), 0u);
    EXPECT_EQ(DataFilePages::resident(), 0u);

    EXPECT_EQ(russianDate(), before);
    EXPECT_GT(DataFilePages::resident(), 0u);
}

} // namespace
