// Message boxes of the running program.
#pragma once

#include "logic/Messages.h"

class QWidget;

namespace vornik::configtool::ui {

class QtMessages final : public Messages {
public:
    explicit QtMessages(QWidget* parent = nullptr) : m_parent(parent) {}
    // Lets the parent be set after construction.
    void setParent(QWidget* parent) { m_parent = parent; }
    using Messages::show;
    // The using declaration above keeps the other show overloads of Messages visible, which this
    // override would otherwise hide.
    void show(const std::u16string& text, const std::u16string& caption) override;

private:
    // Not owned.
    QWidget* m_parent;
};

}  // namespace vornik::configtool::ui
