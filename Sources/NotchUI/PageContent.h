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
// opening.
class PageContent : public QWidget {
    Q_OBJECT

public:
    using Maker = std::function<QWidget*(AppModel& model)>;

    PageContent(AppModel& model, NotchPage page, QWidget* parent = nullptr);

    NotchPage page() const { return page_; }
    // The module's view, or nullptr when its module installed no maker.
    QWidget* view() const { return view_; }

    // Installs (or, with an empty maker, removes) the maker of a page's view.
    static void setMaker(NotchPage page, Maker maker);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NotchPage page_;
    QWidget* view_ = nullptr;
};

} // namespace quillmere
