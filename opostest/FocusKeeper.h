// Keyboard focus across a page operation. A click from the keyboard often
// disables the button it pressed (Open, Claim), and a long call disables the
// whole page for a while; Qt then hands the focus to whatever comes next at
// that moment, often the end of the tab chain. After the operation the focus
// goes back to the control used or, when that is no longer usable, to the
// next usable control after it.
#pragma once

#include <QWidget>

namespace vornik::opostest {

inline void keepFocus(QWidget* page, QWidget* focused) {
    if (!focused || !page->isAncestorOf(focused) || !page->isVisible()) return;
    auto usable = [page](QWidget* w) {
        return page->isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus);
    };
    if (usable(focused)) {
        if (!focused->hasFocus()) focused->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget* w = focused->nextInFocusChain(); w && w != focused; w = w->nextInFocusChain()) {
        if (usable(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace vornik::opostest
