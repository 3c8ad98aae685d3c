#pragma once

namespace quillmere {

// What a drag, a wheel step or a key means for the open panel.
struct NavigationAction {
    enum class Kind {
        page,     // step the page by `value` (+1 next, -1 previous)
        select,   // show the enabled page at index `value`
        ignore,   // no meaning here: the input goes on to its usual handling
        consume,  // swallowed without effect
        collapse, // close the panel
    };

    Kind kind = Kind::ignore;
    int value = 0;

    static NavigationAction page(int step) { return {Kind::page, step}; }
    static NavigationAction select(int index) { return {Kind::select, index}; }
    static NavigationAction ignore() { return {Kind::ignore, 0}; }
    static NavigationAction consume() { return {Kind::consume, 0}; }
    static NavigationAction collapse() { return {Kind::collapse, 0}; }

    friend bool operator==(const NavigationAction&, const NavigationAction&) = default;
};

} // namespace quillmere
