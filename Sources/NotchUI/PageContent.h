#pragma once

#include "NotchCore/State/NotchPage.h"

#include <QWidget>

#include <functional>

namespace quillmere {

class AppModel;

// One page of the open panel: the module's page view for `page`, created over the model alone
// and filling this frame. Each module installs the maker of its view once at start; a page whose
// module has installed none shows nothing. A page view made anew starts with empty transient
// state (hover, flash and copy marks), which is why the root view makes its pages at each
// opening. The view is made when first asked for (the root view asks once the page comes into
// sight): an opening pays only for the pages it shows.
class PageContent : public QWidget {
    Q_OBJECT

public:
    using Maker = std::function<QWidget*(AppModel& model)>;

    PageContent(AppModel& model, NotchPage page, QWidget* parent = nullptr);

    NotchPage page() const { return page_; }
    // The module's view, made now unless it already was; nullptr when its module installed no
    // maker.
    QWidget* view() const;
    // Whether the view was asked for (and made, where there is a maker).
    bool isMade() const { return made_; }

    // Installs (or, with an empty maker, removes) the maker of a page's view.
    static void setMaker(NotchPage page, Maker maker);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AppModel& model_;
    NotchPage page_;
    mutable QWidget* view_ = nullptr;
    mutable bool made_ = false;
};

} // namespace quillmere
