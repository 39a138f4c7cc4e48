/*
 * Shows a modal message box over the current parent: a warning when the caption is exactly Error
 * or ERROR, and information otherwise.
 */
#include "ui/QtMessages.h"

#include "ui/QtText.h"

#include <QMessageBox>

namespace vornik::configtool::ui {

void QtMessages::show(const std::u16string& text, const std::u16string& caption) {
    const bool error = caption == u"Error" || caption == u"ERROR";
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, qs(caption), qs(text), QMessageBox::Ok,
                    m_parent);
    box.exec();
}

}  // namespace vornik::configtool::ui
