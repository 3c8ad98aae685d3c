/*
 * Builds the About page of the settings as a column of cards, in the order the constructor adds
 * them. The first card holds the icon, name, tagline and version line. An updates card is added
 * only when the view's actions offer an update check. Next come a card for the system controls
 * this machine offers, a privacy note and the credits. The system card is filled later: the
 * constructor runs the environment's probe on a background serial queue and posts its rows back to
 * the main thread, where showAvailability appends them and emits availabilityShown.
 */
#include "NotchUI/Settings/AboutSection.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsSwitch.h"
#include "NotchUI/Settings/SettingsSymbol.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// The probes open libraries and ask the system bus: never on the interface's thread.
SerialQueue& probeQueue() {
    // Every About section shares the queue behind this static pointer; it is handed to
    // ApplicationLifetime::own together with the factory that makes it.
    static SerialQueue* queue = nullptr;
    return ApplicationLifetime::own(
        queue, [] { return new SerialQueue("com.orvak.notch.settings.probe"); });
}

// Card headings: size 13, demi-bold, primary ink.
SettingsLabel* cardTitle(const QString& text) {
    return new SettingsLabel(text, 13, QFont::DemiBold, SettingsLabel::Ink::primary);
}

// Summaries, credits and availability rows: size 11, normal weight, secondary ink.
SettingsLabel* small(const QString& text) {
    return new SettingsLabel(text, 11, QFont::Normal, SettingsLabel::Ink::secondary);
}

// A credit that opens its address: the line in the accent, no frame.
class CreditLink : public QAbstractButton {
public:
    // The address also becomes the accessible description and the tooltip, so it is readable
    // before the link is clicked.
    CreditLink(const QString& line, QUrl url, std::function<void(const QUrl&)> open)
        : url_(std::move(url)), open_(std::move(open)) {
        setAccessibleName(line);
        setAccessibleDescription(url_.toString());
        setToolTip(url_.toString());
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        label_ = small(line);
        label_->setInk([] { return Palette::accent(); });
        // The label lies over the whole button, so without this it would take the press and
        // clicked would never fire.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // The opener comes from the environment and may be empty; a click then does nothing.
            if (open_) {
                open_(url_);
            }
        });
    }

    // Size and height both come from the layout, so the wrapped label's height follows the width
    // it is given.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }
    const QUrl& url() const { return url_; }

protected:
    // Nothing is painted here: no frame or background, only the child label shows.
    void paintEvent(QPaintEvent*) override {}

private:
    QUrl url_;
    std::function<void(const QUrl&)> open_;
    SettingsLabel* label_;
};

} // namespace

QString AboutSection::description() {
    return L10n::text("about.tagline", "Живая панель вверху по центру экрана: музыка, календарь, "
                                       "уведомления и мелочи под рукой.");
}

// The address is trimmed and parsed strictly. An ftp address, an address without a host, or text
// that does not parse all give none, and the credit is then shown as plain text. The scheme is
// lowercased before the test, so an upper-case scheme still passes.
std::optional<QUrl> AboutSection::link(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return std::nullopt;
    }
    return url;
}

AboutSection::AboutSection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::about)), view_(view) {
    SettingsCard* version = addCard();
    auto* identity = new QWidget;
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    icon_ = new QLabel;
    icon_->setFixedSize(iconSize, iconSize);
    // The pixmap is made at iconSize points and the identity widget's device pixel ratio.
    icon_->setPixmap(AppStyle::applicationIcon().pixmap(QSize(iconSize, iconSize),
                                                        identity->devicePixelRatioF()));
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(SettingsLabel::header(L10n::text("Quillmere", "Quillmere")));
    texts->addWidget(
        new SettingsLabel(description(), 13, QFont::Normal, SettingsLabel::Ink::secondary));
    texts->addWidget(
        new SettingsLabel(view.versionLine(), 11, QFont::Normal, SettingsLabel::Ink::tertiary));
    row->addLayout(texts, 1);
    version->addWidget(identity);

    const SettingsActions& actions = view.actions();
    // The updates card exists only when the check action is set at construction; otherwise
    // updates_ and automatic_ stay null and their accessors return null.
    if (actions.checkForUpdates) {
        updates_ = addCard();
        auto* check = new QPushButton(L10n::text("about.updates.check", "Проверить"));
        check->setAccessibleName(check->text());
        // The action is read from the view again at click time rather than captured, so an action
        // that is empty by then is not called.
        connect(check, &QPushButton::clicked, this, [this] {
            if (view_.actions().checkForUpdates) {
                view_.actions().checkForUpdates();
            }
        });
        updates_->addWidget(
            new SettingsRow(L10n::text("about.updates", "Обновления"),
                            L10n::text("about.updates.summary",
                                       "Новая версия ставится поверх этой, настройки остаются."),
                            check));
        if (actions.automaticUpdates) {
            // The binding is copied into the toggle's handler, so it does not depend on the
            // actions object afterwards. Without a getter, the switch starts off.
            const SettingsActions::Binding binding = *actions.automaticUpdates;
            automatic_ = SettingsRow::toggle(
                L10n::text("about.updates.auto", "Проверять самостоятельно"),
                L10n::text("about.updates.auto.summary",
                           "Раз в сутки, в фоне. Ничего не ставится без вашего согласия."),
                binding.get && binding.get(), [this, binding](bool on) {
                    if (binding.set) {
                        binding.set(on);
                    }
                    // The switch shows what the updater holds now.
                    automatic_->setChecked(binding.get && binding.get());
                });
            updates_->addWidget(automatic_);
        }
    }

    system_ = addCard();
    system_->addWidget(cardTitle(L10n::text("about.system.title", "Что отдаёт система")));
    system_->addWidget(small(L10n::text(
        "about.system.summary",
        "Часть регуляторов держится на оборудовании и службах системы. Какие из них есть на "
        "этом компьютере, видно здесь; недоступный регулятор просто не показывается в вырезе.")));
    // Without an availability probe, the system card keeps only its title and summary,
    // availability() stays empty and availabilityShown is never emitted.
    if (const auto probe = view.environment().availability) {
        // The guarded pointer turns null if the section is destroyed before the probe answers; the
        // check on the main thread then drops the rows.
        QPointer<AboutSection> self(this);
        probeQueue().async([self, probe] {
            // The probe runs on the probe queue's thread; its rows are copied into the callback
            // that runs on the main thread.
            QList<PrivateAPI::Row> rows = probe();
            SerialQueue::toMain(self, [self, rows] {
                if (self) {
                    self->showAvailability(rows);
                }
            });
        });
    }

    SettingsCard* privacy = addCard();
    privacy->addWidget(cardTitle(L10n::text("about.privacy.title", "Данные остаются у вас")));
    privacy->addWidget(small(L10n::text("about.privacy.body",
                                        "Ни аккаунтов, ни серверов: календарь, уведомления и файлы "
                                        "читаются только на этом компьютере и никуда не уходят.")));

    credits_ = addCard();
    credits_->addWidget(cardTitle(L10n::text("about.credits.title", "Чужая работа внутри")));
    credits_->addWidget(small(L10n::text(
        "about.credits.summary", "Распознавание речи работает на открытых моделях и библиотеках. "
                                 "Названия и лицензии — ниже, по ссылкам лежат оригиналы.")));
    // Credits appear in the order Attribution::components returns them.
    for (const Attribution::Component& component : Attribution::components()) {
        if (const std::optional<QUrl> url = link(component.url)) {
            credits_->addWidget(new CreditLink(component.line(), *url, view.environment().openUrl));
        } else {
            credits_->addWidget(small(component.line()));
        }
    }
}

// Stores the rows, then appends one line per entry to the system card: a filled check in the
// success colour or a cross in tertiary text colour, then the title. Each call appends; lines
// already shown stay.
void AboutSection::showAvailability(const QList<PrivateAPI::Row>& rows) {
    availability_ = rows;
    for (const PrivateAPI::Row& entry : rows) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const bool available = entry.available;
        layout->addWidget(new SettingsSymbol(available ? QStringLiteral("checkmark.circle.fill")
                                                       : QStringLiteral("xmark.circle.fill"),
                                             11, 14,
                                             available ? std::function<QColor()>(&Palette::success)
                                                       : &SettingsLook::tertiaryText),
                          0, Qt::AlignVCenter);
        auto* title = small(entry.title);
        layout->addWidget(title, 1, Qt::AlignVCenter);
        system_->addWidget(row);
    }
    // Emitted only after every row has been added to the card.
    emit availabilityShown();
}

} // namespace quillmere
