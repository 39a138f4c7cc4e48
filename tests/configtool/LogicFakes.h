// Stand-ins for the program's seams: message boxes that are recorded, and
// port dialogs answered by a function of the test.
#pragma once

#include "logic/Messages.h"
#include "logic/PortDialogs.h"
#include "platform/CodePages.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vornik::test {

class RecordingMessages final : public configtool::Messages {
public:
    using Messages::show;
    void show(const std::u16string& text, const std::u16string& caption) override { shown.emplace_back(text, caption); }
    // The texts shown since the last call, as UTF-8.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (auto& [text, caption] : shown) out.push_back(platform::utf16ToUtf8(text));
        shown.clear();
        return out;
    }
    std::vector<std::pair<std::u16string, std::u16string>> shown;
};

class FakeDialogs final : public configtool::PortDialogs {
public:
    bool runSerial(const configtool::SerialSettings& stored) override {
        calls.push_back("serial");
        lastSerial = stored;
        return answer();
    }
    bool runParallel() override {
        calls.push_back("lpt");
        return answer();
    }
    bool runUsb() override {
        calls.push_back("usb");
        return answer();
    }
    bool runEthernet(const std::u16string& address) override {
        calls.push_back("ethernet");
        lastAddress = address;
        return answer();
    }
    void runLog() override { calls.push_back("log"); }

    // What the user does in the dialog; returns true for OK.
    std::function<bool()> user = [] { return false; };
    std::vector<std::string> calls;
    configtool::SerialSettings lastSerial;
    std::u16string lastAddress;

private:
    bool answer() { return user(); }
};

}  // namespace vornik::test
