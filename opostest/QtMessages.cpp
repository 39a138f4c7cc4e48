/*
 * Answers the message seam with a modal QMessageBox parented to the given widget. It maps the
 * seam's icon and button choices onto Qt's and maps the pressed button back to a MessageAnswer.
 */
#include "QtMessages.h"

#include <QMessageBox>
#include <QWidget>

namespace vornik::opostest {

QString QtMessages::defaultCaption() const {
    // A null parent or a window without a title falls back to the fixed program caption.
    if (m_parent && !m_parent->window()->windowTitle().isEmpty()) return m_parent->window()->windowTitle();
    return QStringLiteral("VornikOposTest V1.02.0");
}

MessageAnswer QtMessages::show(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                               MessageIcon icon) {
    QMessageBox box(m_parent);
    box.setWindowTitle(caption.empty() ? defaultCaption() : QString::fromStdU16String(caption));
    box.setText(QString::fromStdU16String(text));
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::None:
            break;
    }
    // Every choice other than AbortRetryIgnore shows a single Ok button.
    if (buttons == MessageButtons::AbortRetryIgnore) {
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        box.setDefaultButton(QMessageBox::Retry);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // exec blocks until the box closes. Any result other than Abort, Retry or Ignore is reported
    // as Ok.
    switch (box.exec()) {
        case QMessageBox::Abort:
            return MessageAnswer::Abort;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        case QMessageBox::Ignore:
            return MessageAnswer::Ignore;
        default:
            return MessageAnswer::Ok;
    }
}

}  // namespace vornik::opostest
