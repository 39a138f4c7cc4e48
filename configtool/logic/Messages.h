// The one way the program's logic shows a message box. The Qt view answers it
// with QMessageBox; tests record what would have been shown.
#pragma once

#include <string>

namespace vornik::configtool {

inline constexpr std::u16string_view kDefaultCaption = u"VornikOposConfigTool";

class Messages {
public:
    virtual ~Messages() = default;
    // A message with a single OK button.
    virtual void show(const std::u16string& text, const std::u16string& caption) = 0;
    void show(const std::u16string& text) { show(text, std::u16string(kDefaultCaption)); }
};

}  // namespace vornik::configtool
