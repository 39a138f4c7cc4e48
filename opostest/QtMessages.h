// The message seam answered with Qt message boxes.
#pragma once

#include "MessageSeam.h"

#include <QString>

class QWidget;

namespace vornik::opostest {

class QtMessages final : public MessageSeam {
public:
    explicit QtMessages(QWidget* parent) : m_parent(parent) {}
    MessageAnswer show(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                       MessageIcon icon) override;
    // The caption of a message without one: the title of the window it
    // belongs to ("VornikOposTest V1.02.0").
    QString defaultCaption() const;

private:
    QWidget* m_parent;
};

}  // namespace vornik::opostest
