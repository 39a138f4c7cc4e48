// The one way the pages and dialogs show a message box. The program answers
// it with a Qt message box; tests answer it from a script and keep what was shown.
#pragma once

#include <string>

namespace vornik::opostest {

enum class MessageButtons { Ok, AbortRetryIgnore };
enum class MessageIcon { None, Information, Question };
enum class MessageAnswer { Ok, Abort, Retry, Ignore };

class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // caption "" is the program's name.
    virtual MessageAnswer show(const std::u16string& text, const std::u16string& caption = {},
                               MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None) = 0;
};

}  // namespace vornik::opostest
