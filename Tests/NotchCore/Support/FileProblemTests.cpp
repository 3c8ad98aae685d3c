#include "NotchCore/Support/FileProblem.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;

TEST(FileProblem, NamesTheCauseTheSystemGave) {
    struct Case {
        int errorNumber;
        FileProblem::Cause cause;
        const char* reason;
    };
    const Case cases[] = {
        {0, FileProblem::Cause::none, "файл не удалось записать"},
        {ENOSPC, FileProblem::Cause::noRoom, "на диске нет места"},
        {EDQUOT, FileProblem::Cause::noRoom, "на диске нет места"},
        {EACCES, FileProblem::Cause::noPermission, "нет прав на запись в папку"},
        {EPERM, FileProblem::Cause::noPermission, "нет прав на запись в папку"},
        {EROFS, FileProblem::Cause::readOnly, "диск доступен только для чтения"},
        {ENOTDIR, FileProblem::Cause::notFolder, "на месте папки лежит файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        EXPECT_EQ(FileProblem::causeOf(c.errorNumber), c.cause);
        EXPECT_EQ(FileProblem::reason(c.errorNumber).toStdString(), c.reason);
    }
}

TEST(FileProblem, AnyOtherErrorKeepsItsOwnWordsAndNeverUnknown) {
    EXPECT_EQ(FileProblem::causeOf(EIO), FileProblem::Cause::other);
    EXPECT_EQ(FileProblem::reason(EIO), FileProblem::systemText(EIO));
    EXPECT_FALSE(FileProblem::systemText(EIO).isEmpty());
    for (const int number : {0, EIO, ENOSPC, 4095, -3}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(FileProblem::systemText(number).contains(QLatin1String("Unknown error")));
    }
}
