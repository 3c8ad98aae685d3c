#include "NotchUI/PageContent.h"

#include <array>

namespace quillmere {

namespace {

// By the page's position.
std::array<PageContent::Maker, 9>& makers() {
    static std::array<PageContent::Maker, 9> table;
    return table;
}

} // namespace

PageContent::PageContent(AppModel& model, NotchPage page, QWidget* parent)
    : QWidget(parent), model_(model), page_(page) {}

QWidget* PageContent::view() const {
    if (made_) {
        return view_;
    }
    made_ = true;
    const Maker& maker = makers().at(id(page_));
    if (!maker) {
        return nullptr;
    }
    QWidget* view = maker(model_);
    if (!view) {
        return nullptr;
    }
    auto* self = const_cast<PageContent*>(this);
    view_ = view;
    view->setParent(self);
    view->setGeometry(rect());
    // Made into a frame already on screen, it shows as it would have with the frame.
    if (!view->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        view->show();
    }
    return view_;
}

void PageContent::setMaker(NotchPage page, Maker maker) {
    makers().at(id(page)) = std::move(maker);
}

void PageContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_) {
        view_->setGeometry(rect());
    }
}

} // namespace quillmere
