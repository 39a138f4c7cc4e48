// A stand-in for a control object's dispatch interface: it records every
// invoke and answers from a script, so a page's calls, their order and their
// arguments can be checked where a real printer cannot be made to fail on cue.
#pragma once

#include "ControlHost.h"
#include "platform/Com.h"
#include "vornik/OposConstants.h"

#include <deque>
#include <map>
#include <set>
#include <vector>

namespace vornik::opostest::test {

struct RecordedCall {
    int id;
    std::uint16_t flags;
    std::vector<platform::VARIANT> args;
};

class FakeControl final : public platform::IDispatch {
public:
    // Properties read (default I4 0) and written.
    std::map<int, platform::VARIANT> properties;
    // Results of a method, one per call; 0 once the queue is empty.
    std::map<int, std::deque<int>> methodResults;
    // Result codes of property writes (0 when not given).
    std::map<int, int> putResults;
    // Members whose invoke fails.
    std::set<int> failingIds;
    std::vector<RecordedCall> calls;
    int resultCode = 0;
    // Methods return their result but leave ResultCode 0 behind (as a control
    // that reads the property itself to form its result does).
    bool methodsConsumeResultCode = false;

    platform::HRESULT QueryInterface(const platform::IID&, void** object) override {
        *object = this;
        return platform::S_OK;
    }
    platform::ULONG AddRef() override { return 1; }
    platform::ULONG Release() override { return 1; }
    platform::HRESULT GetIDsOfNames(const platform::IID&, const std::u16string*, unsigned, std::uint32_t,
                                    platform::DISPID*) override {
        return platform::E_NOTIMPL;
    }
    platform::HRESULT Invoke(platform::DISPID id, const platform::IID&, std::uint32_t, std::uint16_t flags,
                             std::vector<platform::VARIANT>& args, platform::VARIANT* result) override {
        using namespace platform;
        // By-reference arguments are recorded by the value they had.
        std::vector<VARIANT> recorded = args;
        for (auto& a : recorded) {
            if (a.vt == (VT_BSTR | VT_BYREF) && a.pbstrVal) a.bstrVal = *a.pbstrVal;
            if (a.vt == (VT_I4 | VT_BYREF) && a.plVal) a.lVal = *a.plVal;
            a.pbstrVal = nullptr;
            a.plVal = nullptr;
        }
        calls.push_back({id, flags, recorded});
        if (failingIds.count(id)) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYGET) {
            if (id == opos::ptr_disp::ResultCode)
                *result = VARIANT::I4(resultCode);
            else if (auto it = properties.find(id); it != properties.end())
                *result = it->second;
            else
                *result = VARIANT::I4(0);
            // A successful read leaves ResultCode 0, as OPOS properties do.
            if (id != opos::ptr_disp::ResultCode && id != opos::ptr_disp::ResultCodeExtended) resultCode = 0;
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            const auto put = putResults.find(id);
            resultCode = put == putResults.end() ? 0 : put->second;
            if (resultCode == 0) properties[id] = args.at(0);
            return S_OK;
        }
        int rc = 0;
        if (auto it = methodResults.find(id); it != methodResults.end() && !it->second.empty()) {
            rc = it->second.front();
            it->second.pop_front();
        }
        resultCode = methodsConsumeResultCode ? 0 : rc;
        *result = VARIANT::I4(rc);
        return S_OK;
    }

    // The calls of one member with one kind of invoke.
    std::vector<RecordedCall> callsOf(int id, std::uint16_t flags = platform::DISPATCH_METHOD) const {
        std::vector<RecordedCall> out;
        for (const auto& c : calls)
            if (c.id == id && c.flags == flags) out.push_back(c);
        return out;
    }
    // The ids of the methods called, in order.
    std::vector<int> methodIds() const {
        std::vector<int> out;
        for (const auto& c : calls)
            if (c.flags == platform::DISPATCH_METHOD) out.push_back(c.id);
        return out;
    }
};

class FakeHost final : public ControlHost {
public:
    void run(const std::function<void()>& call) override { call(); }
    platform::IDispatch* dispatch() override { return &control; }
    void raise(int status) { raiseStatusUpdate(status); }
    FakeControl control;
};

}  // namespace vornik::opostest::test
