/*
 * Tests two behaviours. The first is how NotificationFeed::inserting puts a notification at the
 * front of a list, keeps one entry per id and cuts the list to a limit. The second is how
 * NotchNotification builds its headline and detail from title, subtitle, body and app name.
 */
#include "NotchCore/Notifications/NotificationFeed.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Every field but id and title is fixed, so two notes with the same id differ only by title. The
// tests use this to tell the inserted note from an older one.
NotchNotification note(const QString& id, const QString& title = QStringLiteral("Title")) {
    return NotchNotification{id,
                             QStringLiteral("com.example.chat"),
                             QStringLiteral("Chat"),
                             title,
                             QString(),
                             QStringLiteral("Body"),
                             100};
}

// Ids run "0" to "count - 1" in list order. The last entry is the oldest, so it is the one a full
// list drops.
QList<NotchNotification> list(int count) {
    QList<NotchNotification> out;
    for (int i = 0; i < count; ++i) {
        out << note(QString::number(i));
    }
    return out;
}

QStringList ids(const QList<NotchNotification>& notifications) {
    QStringList out;
    for (const auto& n : notifications) {
        out << n.id;
    }
    return out;
}

} // namespace

TEST(NotificationFeed, InsertsNewestFirstOncePerIdWithinTheLimit) {
    const struct {
        QList<NotchNotification> before;
        QString id;
        int limit;
        qsizetype size;
        const char* why;
    } cases[] = {
        {{}, "new", 30, 1, "into an empty list"},
        {list(30), "new", 30, 30, "the 31st drops the oldest"},
        {list(5), "3", 30, 5, "a repeated id replaces the old entry"},
        {list(5), "new", 0, 0, "a limit of 0"},
        {list(5), "new", -3, 0, "a negative limit"},
        {list(5), "new", 2, 2, "a smaller limit cuts the list"},
    };
    for (const auto& c : cases) {
        // The inserted note's title "Newest" tells it apart from the old entry with id "3", which
        // it must replace rather than sit beside.
        const auto after = NotificationFeed::inserting(note(c.id, "Newest"), c.before, c.limit);
        ASSERT_EQ(after.size(), c.size) << c.why;
        if (after.isEmpty()) {
            continue;
        }
        EXPECT_EQ(after.first(), note(c.id, "Newest")) << c.why;
        EXPECT_EQ(ids(after).count(c.id), 1) << c.why;
    }
    const auto full = NotificationFeed::inserting(note("new"), list(30), NotificationFeed::limit);
    // Thirty old notes plus one new one at a limit of 30: the new note goes first, "29" falls off,
    // and "28" ends the list.
    EXPECT_EQ(full.last().id, QStringLiteral("28"));
    const auto moved = NotificationFeed::inserting(note("3"), list(5), 30);
    // The repeated id moves to the front, and the other entries keep their order.
    EXPECT_EQ(ids(moved), QStringList({"3", "0", "1", "2", "4"}));
}

TEST(NotchNotification, HeadlineAndDetail) {
    const struct {
        QString title, subtitle, body;
        QString headline, detail;
    } cases[] = {
        {"", "", "Body", "Chat", "Body"},
        {"Title", "A", "", "Title", "A"},
        {"Title", "", "", "Title", ""},
        {"Title", "A", "B", "Title", "A — B"},
    };
    for (const auto& c : cases) {
        NotchNotification n = note("1", c.title);
        n.subtitle = c.subtitle;
        n.body = c.body;
        EXPECT_EQ(n.headline(), c.headline);
        EXPECT_EQ(n.detail(), c.detail);
    }
}
