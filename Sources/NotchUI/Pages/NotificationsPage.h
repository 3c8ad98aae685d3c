#pragma once

#include "NotchCore/Notifications/NotchNotification.h"

#include <QHash>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quillmere {

class AppModel;
class FadingScrollView;
class GlyphButton;
class NotificationRowView;

// The notifications page of the open panel: a toolbar with the title, the count and a button
// that clears the list; a banner that words the mirror's state (in every state but running);
// then the mirrored notifications, newest first, or a placeholder. A click on a row starts the
// sending application. It reads the model and the shared appearance and keeps no state but the
// rows' hover.
class NotificationsPage : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        // Starts the application of an identifier; whether one was started.
        std::function<bool(const QString& appID)> launch;
        // The desktop's settings page for the database access; none hides the access button.
        std::function<std::optional<QUrl>()> accessPane;
        // Whether access was ever granted (the service's flag).
        std::function<bool()> accessWasGranted;
    };

    explicit NotificationsPage(AppModel& model, Environment environment = {},
                               QWidget* parent = nullptr);

    // What the page shows now, for tests.
    bool showsBanner() const;
    QString bannerText() const;
    bool showsAccessButton() const;
    bool showsPlaceholder() const;
    bool showsHint() const;
    QString countText() const;
    GlyphButton* clearButton() const { return clear_; }
    QWidget* accessButton() const { return grant_; }
    QList<NotificationRowView*> rows() const;

private:
    void build();
    void restyle();
    void refresh();
    void refreshRows();
    void activate(const NotchNotification& note);
    void openAccess();

    AppModel& model_;
    Environment env_;
    QLabel* count_ = nullptr;
    GlyphButton* clear_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* bannerSymbol_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QWidget* grant_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* hint_ = nullptr;
    FadingScrollView* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QHash<QString, NotificationRowView*> rows_; // by notification id
};

// One row of the list: icon, headline, up to two lines of detail and the age.
class NotificationRowView : public QWidget {
    Q_OBJECT

public:
    NotificationRowView(const NotchNotification& note, std::function<void()> action,
                        QWidget* parent = nullptr);

    const NotchNotification& note() const { return note_; }
    void setNote(const NotchNotification& note, std::function<void()> action);
    void setNow(double now);
    bool isHovering() const { return hovering_; }
    // The detail as drawn: at most two lines, the second cut with an ellipsis.
    QStringList detailLines(int width) const;
    QString ageText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int textWidth(int width) const;

    NotchNotification note_;
    std::function<void()> action_;
    double now_ = 0;
    bool hovering_ = false;
    bool pressed_ = false;
};

} // namespace quillmere
