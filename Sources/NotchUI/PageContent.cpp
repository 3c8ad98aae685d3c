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
    : QWidget(parent), page_(page) {
    if (const Maker& maker = makers().at(id(page))) {
        view_ = maker(model);
        if (view_) {
            view_->setParent(this);
            view_->setGeometry(rect());
        }
    }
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
