// The printer service object ZoriraRIdirOzereza: OPOS life cycle, properties,
// status monitor and print methods of a receipt printer.
//
// All its state is owned by its window thread (every dispatch call, window
// message and timer runs there); the event delivery thread only fires status
// and output-complete events and passes data, error and auto-disable requests
// to the window.
#pragma once

#include "com/ServiceObject.h"
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "platform/NamedLock.h"
#include "status/CommData.h"
#include "text/UnicodeTranslator.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace vornik::so {

class ZoriraRIdirOzereza final : public ServiceObject, public CCommData {
public:
    explicit ZoriraRIdirOzereza(platform::IUnknown* outer);
    ~ZoriraRIdirOzereza() override;

    // Window messages.
    static constexpr int kTimerA = 10, kTimerB = 11;

    void ProcessCommData(const std::string& reply) override;

protected:
    platform::HRESULT handle(platform::DISPID id, platform::CallArgs& args) override;
    platform::HRESULT dispatchMember(platform::DISPID id, platform::CallArgs& args);
    void onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    // Life cycle (results are OPOS codes).
    int OpenService(const std::u16string& deviceClass, const std::u16string& deviceName, platform::IDispatch* dispatch);
    int CloseService();
    int ClaimDevice(int timeout);
    int ReleaseDevice();
    void DeviceEnable(bool enable);
    bool DeviceCommEnable(bool enable);
    int CheckHealth(int level);
    int DirectIO(const std::u16string& text);
    int COFreezeEvents(bool freeze);

    // Properties.
    struct PreviousResult {
        int resultCode, extended;  // ResultCode and ResultCodeExtended before the read
    };
    struct NumberProperty;
    static const NumberProperty* findNumberProperty(int pidx);
    int GetPropertyNumber(int pidx);
    void SetPropertyNumber(int pidx, int value);
    std::u16string GetPropertyString(int pidx);
    void SetPropertyString(int pidx, const std::u16string& value);
    int recLineWidthInMapMode() const;

    // Status.
    // One status question: DLE EOT 2, and for a printer that answers it with
    // one byte DLE EOT 1 and DLE EOT 4 as well, decoded by ProcessCommData.
    // 0 or the transport's result (kConlinkDeviceBusy: a bounded question
    // found the device busy). boundMs > 0 bounds the whole question (a
    // timer's); 0 keeps the transport's own waits (a job's).
    int QueryPrinterStatus(int boundMs = 0);
    // The status question on an open device: the reply in the four-byte form
    // (the bytes of DLE EOT 1, 2, 3 and 4), or what a four-byte printer sent.
    int askStatus(devio::Conversation& conversation, std::string& reply);
    // The idle status: while claimed and enabled, the timer asks the status
    // as a print does, within kTimerQuestionMs.
    void pollIdleStatus();
    int statusPollIntervalMs() const;
    // A status query that got no answer: 107 when the printer cannot be
    // reached at all, 112 when it did not answer in time, else 111; sets
    // ResultCode and ResultCodeExtended. Returns ResultCode.
    int statusQueryFailed(int transportResult);
    // Whether the last status reply said the printer is off line.
    // Only the reply to the last question counts: a reply that could not be
    // decoded says nothing, rather than what an older one said.
    bool reportedOffline() const { return m_replyDecoded && (m_printerStatusBytes[0] & 0x08) != 0; }
    // 0 when the printer may take output; else refuses it (108 off line, or
    // the status query's failure) with nothing sent. Asks the printer again
    // when the last reply said off line, or always when fresh.
    int refuseIfOffline(bool fresh);
    // CheckHealth(external): the printer's answer to a status query.
    int externalCheck();
    void ProcessEvent(const OposEvent& event);

    // Print methods.
    void PrintNormal(int station, const std::u16string& data, bool immediate);
    int CutPaper(int percentage);
    int MarkFeed(int type);
    int TransactionPrint(int station, int control);
    int RotatePrint(int station, int rotation);
    int ValidateData(int station, const std::u16string& data);
    void buildPrefix(Cmd& prefix, bool sending);
    void appendBottomLogo();
    void joinPrefix(Cmd& prefix);
    // Sends the command buffer unless output is held: 0, or the OPOS result
    // of a refusal (108 off line, 107/112 status unknown) or of a failed
    // send, with ResultCode and ResultCodeExtended set.
    int endOutput();
    // As endOutput, for output that is due now (a transaction's end).
    int sendJob();
    int closeRotatedPage();
    int SendCmd();  // the transport's result

    // Page mode.
    void PageModePrint(int control);
    int ClearPrintArea();
    int DrawRuledLine(int station);
    void wrapInPageFrame();

    // Bar codes and bitmaps.
    int PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width, int alignment,
                     int textPosition);
    int PrintBitmap(int station, const std::u16string& fileName, int width, int alignment);
    int SetBitmap(int bitmapNumber, int station, const std::u16string& fileName, int width, int alignment);
    void PrintMemoryBitmap(int station, const std::u16string& data, int type, int width, int alignment);
    int dots(int value) const;  // MapMode units to printer dots
    int paperWidthDots() const;  // 384 on 58 mm paper (PaperType 1), else 576
    // Whether held output goes on a page turned a quarter (RotatePrint right or left 90).
    bool outputQuarterTurned() const;
    // The width in dots a bitmap method prints an image at, never wider than the paper.
    int printedBitmapWidth(const platform::BitmapImage& image, int width) const;

    // Helpers.
    std::string decodeInput(const std::u16string& text);  // refuses text the BinaryConversion cannot decode
    // Unicode mode (CharacterSet 997): the application's text as it is
    // (after the BinaryConversion, whose bytes are then read as UTF-8).
    bool unicodeMode() const;
    std::u16string unicodeInput(const std::u16string& text);
    // Unicode print data into m_cmd through the parser (the Unicode
    // translator, from the table the buffer has selected): the number of
    // text characters, 0 when an ESC without | cut the data short.
    int translate(OposDataParser& parser, const std::u16string& text);
    void log(int level, const std::string& text) const;
    void requireStation(int station, const char* message);
    // Ends a refused call: ResultCode := resultCode, then the refusal's text
    // goes up as an OposError to the dispatch frame.
    [[noreturn]] void refuse(int resultCode, const char* message);
    // Sends the command buffer and posts the output-complete message to the
    // window; empties the buffer unless keepBuffer (a failed job is emptied
    // too, so that it cannot come out with the next one). A failed send
    // raises an error event instead of output complete in AsyncMode.
    // Returns 0 or the transport's result.
    int sendOutput(bool keepBuffer = false);
    // A job that did not reach the printer: ResultCode 111, or 112 when a
    // wait ran out; ResultCodeExtended the transport's code. Returns ResultCode.
    int outputFailed(int transportResult);
    // Keeps the system's reason of a failed transport call (the calling
    // thread's) as ErrorString.
    void noteFailureReason(int transportResult);
    bool outputHeld() const { return m_outputMode != 0; }

    EscCmd m_cmd;  // the command buffer
    OposDataParser m_keptParser{1};
    std::unique_ptr<platform::NamedLock> m_mutex;

    int m_state = opos::OPOS_S_CLOSED;
    int m_openResult = 0;
    int m_resultCodeExtended = 0;
    int m_powerNotify = 0;
    int m_outputId = 0;
    int m_paperType = 0;
    std::string m_checkHealthText, m_deviceDescription, m_deviceName, m_errorString;
    std::string m_failureReason;  // of the last failed job or status question
    std::string m_pageModeArea, m_pageModePrintArea;

    // Printer properties.
    int m_characterSet = 0;
    // Whether the reply to the last status question was decoded (its bytes
    // are then m_printerStatusBytes).
    bool m_replyDecoded = false;
    std::chrono::steady_clock::time_point m_lastJobQuestionEnded{};  // a print's or a health check's
    int m_coverOpen = 0, m_recEmpty = 0, m_recNearEnd = 0;
    int m_flagWhenIdle = 0;
    int m_mapMode = opos::PTR_MM_DOTS;
    int m_recLineChars = 42, m_recLineHeight = 0, m_recLineSpacing = 0, m_recLinesToPaperCut = 5;
    int m_recLineWidthDots = 576;
    int m_recSidewaysMaxChars = 0, m_recSidewaysMaxLines = 0;
    int m_errorLevel = 1, m_rotateSpecial = 1, m_mapCharacterSet = 1;
    int m_pageModeHorizontalPosition = 0, m_pageModePrintDirection = 0, m_pageModeStation = 0;
    int m_pageModeVerticalPosition = 0;
    int m_pageModeState = opos::PTR_PM_NORMAL;

    // Print state.
    // Output held in the command buffer, by the reasons that hold it.
    static constexpr int kHeldRotated = 0x1, kHeldPageMode = 0x2, kHeldTransaction = 0x4;
    int m_outputMode = 0;
    int m_rotation = opos::PTR_RP_NORMAL;
    int m_longestLine = 0;
    int m_printerStatusBytes[4] = {0, 0, 0, 0};
    // Unicode mode: the table the printer has selected at the end of the
    // command buffer (none while the buffer is empty: the prefix selects it).
    text::TextState m_textState;
    // The buffer's revision when Unicode text last went in (Cmd::Revision).
    std::uint64_t m_textStateRevision = 0;
};

}  // namespace vornik::so
