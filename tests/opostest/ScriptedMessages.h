// The message seam for tests: keeps what was shown and answers from a script.
#pragma once

#include "MessageSeam.h"

#include <deque>
#include <string>
#include <vector>

namespace vornik::opostest::test {

// Records every message passed to show, in order, and answers each from the front of a script, so
// a test can check what the user saw and choose which branch the code takes.
class ScriptedMessages final : public MessageSeam {
public:
    struct Shown {
        std::u16string text, caption;
        MessageButtons buttons;
    };
    MessageAnswer show(const std::u16string& text, const std::u16string& caption, MessageButtons buttons,
                       MessageIcon) override {
        shown.push_back({text, caption, buttons});
        // An empty script answers Ok, so a test that queues no answers sees every box accepted.
        if (answers.empty()) return MessageAnswer::Ok;
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> out;
        for (const auto& s : shown) out.push_back(s.text);
        return out;
    }
    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;
};

}  // namespace vornik::opostest::test
