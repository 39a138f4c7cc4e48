/*
 * Parses the JSON body of a print job into a Job: parseBounded parses with a nesting limit,
 * parseJob checks the top-level shape, and readOperation turns each element of operations into an
 * Operation through an OperationReader that checks each parameter's type and range and records
 * which names were read. Refusals are thrown as Refusal while parsing and caught in parseJob, so
 * the caller gets one ApiError naming the field path, such as operations[2].height. Text is
 * converted to UTF-16 and images to BMP during parsing. parseObjectBody parses other request
 * bodies, taking a blank body as an empty object.
 */
#include "JobFormat.h"

#include "Base64.h"
#include "Images.h"

#include <platform/CodePages.h>
#include <vornik/OposConstants.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

namespace vornik::posd {

using nlohmann::json;
using namespace vornik::opos;

namespace {

// Deeper nesting than a job has is refused while parsing, before it is built.
constexpr int kMaxDepth = 8;

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 127 a valid argument to tolower.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Phrases the value's type for messages: "an integer", "a number with a fraction", "an object",
// "an array", "a string".
std::string typeName(const json& v) {
    if (v.is_number_integer()) return "an integer";
    if (v.is_number()) return "a number with a fraction";
    return std::string("a") + (v.is_object() || v.is_array() ? "n " : " ") + v.type_name();
}

// An integer of the document as a long long; nothing for other types or
// unsigned numbers beyond its range (the parser keeps non-negative integers unsigned).
std::optional<long long> asInteger(const json& v) {
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        // 2^63 and above do not fit and give nothing.
        if (u > static_cast<std::uint64_t>(LLONG_MAX)) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    return std::nullopt;
}

// Thrown inside the parser; becomes the ApiError it carries.
struct Refusal {
    ApiError error;
};

// Being noreturn, refuse can stand where a value would otherwise have to be returned.
[[noreturn]] void refuse(std::string field, std::string message) {
    throw Refusal{badRequest(std::move(field), std::move(message))};
}

std::variant<json, ApiError> parseBounded(std::string_view body) {
    bool tooDeep = false;
    // Once any event goes deeper than kMaxDepth, every later event is discarded as well, so the
    // rest of the document is not built.
    json::parser_callback_t limit = [&](int depth, json::parse_event_t, json&) {
        if (depth > kMaxDepth) tooDeep = true;
        return !tooDeep;  // a refused document keeps nothing of what follows
    };
    try {
        json doc = json::parse(body.begin(), body.end(), limit);
        // Discarding values can end the parse without an error, so the flag is checked on success
        // too.
        if (tooDeep) return badRequest("body", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return doc;
    } catch (const json::parse_error& e) {
        // A syntax error met after the limit was passed is reported as the nesting, not as the
        // syntax.
        if (tooDeep) return badRequest("body", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return badRequest("body", "not valid JSON (byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        // A number beyond what a double holds (1e999), and whatever else the parser refuses otherwise.
        return badRequest("body", "not valid JSON (a number out of range)");
    }
}

class OperationReader {
public:
    // m_op is a reference; the reader must not outlive the operation's JSON.
    OperationReader(const json& op, std::string path) : m_op(op), m_path(std::move(path)) {}

    std::string field(const char* name) const { return m_path + "." + name; }
    // The name counts as known even when absent, which noOthers relies on; a null member is
    // treated as absent, so its default applies.
    const json* find(const char* name) {
        m_known.push_back(name);
        const auto it = m_op.find(name);
        return it == m_op.end() || it->is_null() ? nullptr : &*it;
    }

    // An integer within [lo, hi]; the default when absent.
    int integer(const char* name, long long lo, long long hi, int fallback) {
        const json* v = find(name);
        if (!v) return fallback;
        return checkedInteger(*v, name, lo, hi);
    }
    int checkedInteger(const json& v, const char* name, long long lo, long long hi) const {
        const std::string range = "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
        // A float such as 1.0 is refused, because only integer-typed values pass.
        if (!v.is_number_integer()) refuse(field(name), "must be " + range + ", not " + typeName(v));
        // Checked before the conversion below, which would not give the true value for an unsigned
        // number above LLONG_MAX.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
            refuse(field(name), "must be " + range);
        const long long n = v.get<long long>();
        if (n < lo || n > hi) refuse(field(name), "must be " + range);
        return static_cast<int>(n);
    }

    // A name from the table or an integer within [lo, hi] (or one of the table's numbers).
    int named(const char* name, std::initializer_list<std::pair<const char*, int>> names, long long lo, long long hi,
              int fallback) {
        const json* v = find(name);
        if (!v) return fallback;
        // Names match without regard to case; an unknown name is refused with the list of accepted
        // names.
        if (v->is_string()) {
            const std::string given = lower(v->get<std::string>());
            for (const auto& [n, value] : names)
                if (given == lower(n)) return value;
            std::string list;
            for (const auto& [n, value] : names) list += (list.empty() ? "" : ", ") + std::string(n);
            refuse(field(name), "unknown name; one of " + list + " or a number");
        }
        // A number equal to one of the table's values is accepted even when it lies outside [lo,
        // hi].
        if (const auto n = asInteger(*v)) {
            for (const auto& [nm, value] : names)
                if (*n == value) return value;
        }
        return checkedInteger(*v, name, lo, hi);
    }

    std::string text(const char* name, bool required, std::size_t maxLength) {
        const json* v = find(name);
        if (!v) {
            if (required) refuse(field(name), "missing");
            return {};
        }
        if (!v->is_string()) refuse(field(name), "must be a string, not " + typeName(*v));
        const std::string& s = v->get_ref<const std::string&>();
        // maxLength counts UTF-8 bytes as sent, before any conversion.
        if (s.size() > maxLength) refuse(field(name), "longer than " + std::to_string(maxLength) + " bytes");
        return s;
    }

    // Every member must be one this operation reads: a misspelt parameter
    // would otherwise silently take its default.
    void noOthers() const {
        // Must run after every find of the operation, since m_known is filled only by find.
        for (const auto& [key, value] : m_op.items())
            if (std::find(m_known.begin(), m_known.end(), key) == m_known.end())
                refuse(m_path + "." + key, "not a parameter of this operation");
    }

private:
    const json& m_op;
    std::string m_path;
    // "op" is known from the start because readOperation's find records it too.
    std::vector<std::string> m_known{"op"};
};

// "centre" is accepted as another spelling of center.
constexpr std::pair<const char*, int> kAlignments[] = {{"left", PTR_BC_LEFT}, {"center", PTR_BC_CENTER},
                                                       {"centre", PTR_BC_CENTER}, {"right", PTR_BC_RIGHT}};

Operation readOperation(const json& op, const std::string& path) {
    if (!op.is_object()) refuse(path, "must be an object, not " + typeName(op));
    OperationReader r(op, path);
    const json* name = r.find("op");
    if (!name) refuse(path + ".op", "missing");
    if (!name->is_string()) refuse(path + ".op", "must be a string, not " + typeName(*name));
    const std::string opName = name->get<std::string>();
    const auto alignment = [&](int fallback) {
        // Alignment takes a name or any integer from 0 to 4095; only the default differs between
        // operations.
        return r.named("alignment",
                       {kAlignments[0], kAlignments[1], kAlignments[2], kAlignments[3]}, 0, 4095, fallback);
    };

    Operation out;
    if (opName == "printNormal") {
        out.kind = Operation::Kind::PrintNormal;
        // Text may be up to 1 MiB of UTF-8.
        out.data = platform::utf8ToUtf16(r.text("data", true, 1u << 20));
    } else if (opName == "printBarCode") {
        out.kind = Operation::Kind::PrintBarCode;
        // Bar code data may be up to 7089 bytes and must not be empty.
        out.data = platform::utf8ToUtf16(r.text("data", true, 7089));
        if (out.data.empty()) refuse(r.field("data"), "must not be empty");
        const json* sym = r.find("symbology");
        if (!sym) refuse(r.field("symbology"), "missing");
        if (sym->is_string()) {
            out.symbology = symbologyByName(sym->get<std::string>());
            // symbologyByName answers 0 for a name it does not know.
            if (out.symbology == 0) refuse(r.field("symbology"), "not a symbology this printer prints");
        } else if (const auto n = asInteger(*sym); n && isKnownSymbology(*n)) {
            out.symbology = static_cast<int>(*n);
        } else {
            refuse(r.field("symbology"), "must be an OPOS symbology name or number this printer prints");
        }
        out.height = r.integer("height", 1, 10000, 80);
        // The default width depends on the symbology read above: 4 for a QR code, 2 otherwise.
        out.width = r.integer("width", 1, 10000, out.symbology == PTR_BCS_QRCODE ? 4 : 2);
        out.alignment = alignment(PTR_BC_CENTER);
        out.textPosition = r.named("textPosition",
                                   {{"none", PTR_BC_TEXT_NONE}, {"above", PTR_BC_TEXT_ABOVE}, {"below", PTR_BC_TEXT_BELOW}},
                                   PTR_BC_TEXT_BELOW, PTR_BC_TEXT_NONE, PTR_BC_TEXT_BELOW);
    } else if (opName == "printImage") {
        out.kind = Operation::Kind::PrintImage;
        const std::string encoded = r.text("image", true, 16u << 20);
        const auto bytes = decodeBase64(encoded);
        // An encoding that decodes to no bytes is refused as well.
        if (!bytes || bytes->empty()) refuse(r.field("image"), "not base64");
        std::string why;
        auto bmp = imageAsBmp(*bytes, &why);
        if (!bmp) refuse(r.field("image"), why);
        out.bmp = std::move(*bmp);
        // Width is "asis" or from 1 to kMaxImageWidth.
        out.width = r.named("width", {{"asis", PTR_BM_ASIS}}, 1, kMaxImageWidth, PTR_BM_ASIS);
        out.alignment = alignment(PTR_BM_CENTER);
    } else if (opName == "cutPaper") {
        out.kind = Operation::Kind::CutPaper;
        // Percentage is from 0 to 100; absent, it is PTR_CP_FULLCUT.
        out.percentage = r.integer("percentage", 0, 100, PTR_CP_FULLCUT);
    } else if (opName == "markFeed") {
        out.kind = Operation::Kind::MarkFeed;
        // Without a type the feed goes to the cutter (2).
        out.type = r.named("type", {{"toTakeUp", 1}, {"toCutter", 2}, {"toCurrentTOF", 4}, {"toNextTOF", 8}}, 1, 8, 2);
    } else if (opName == "feed") {
        out.kind = Operation::Kind::Feed;
        out.lines = r.integer("lines", 1, 255, 1);
    } else {
        // The unknown name is cut to 64 bytes in the message.
        refuse(path + ".op", "unknown operation \"" + opName.substr(0, 64) +
                                 "\"; one of printNormal, printBarCode, printImage, feed, markFeed, cutPaper");
    }
    // Runs after the operation's own parameters are read, so that any other member is refused.
    r.noOthers();
    return out;
}

}  // namespace

const char* operationName(Operation::Kind kind) {
    switch (kind) {
    case Operation::Kind::PrintNormal: return "printNormal";
    case Operation::Kind::PrintBarCode: return "printBarCode";
    case Operation::Kind::PrintImage: return "printImage";
    case Operation::Kind::CutPaper: return "cutPaper";
    case Operation::Kind::MarkFeed: return "markFeed";
    case Operation::Kind::Feed: return "feed";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

namespace {
constexpr std::pair<const char*, int> kSymbologies[] = {
    {"UPCA", PTR_BCS_UPCA},     {"UPCE", PTR_BCS_UPCE},       {"JAN8", PTR_BCS_JAN8},       {"EAN8", PTR_BCS_JAN8},
    {"JAN13", PTR_BCS_JAN13},   {"EAN13", PTR_BCS_JAN13},     {"TF", PTR_BCS_TF},           {"ITF", PTR_BCS_ITF},
    {"Codabar", PTR_BCS_Codabar}, {"Code39", PTR_BCS_Code39}, {"Code93", PTR_BCS_Code93},   {"Code128", PTR_BCS_Code128},
    {"PDF417", PTR_BCS_PDF417}, {"QRCode", PTR_BCS_QRCODE},   {"QR", PTR_BCS_QRCODE}};
}

int symbologyByName(std::string_view name) {
    std::string given = lower(name);
    // A PTR_BCS_ prefix is dropped in any case: "ptr_bcs_qrcode" becomes "qrcode" and matches
    // QRCode.
    if (given.rfind("ptr_bcs_", 0) == 0) given = given.substr(8);
    for (const auto& [n, value] : kSymbologies)
        if (given == lower(n)) return value;
    return 0;
}

// Alias names such as EAN8 and JAN8 share one value, so each number is known once.
bool isKnownSymbology(long long number) {
    return std::any_of(std::begin(kSymbologies), std::end(kSymbologies),
                       [&](const auto& s) { return s.second == number; });
}

std::variant<Job, ApiError> parseJob(std::string_view body) {
    auto parsed = parseBounded(body);
    // parseBounded returns its errors instead of throwing, so they are passed on before the try.
    if (auto* e = std::get_if<ApiError>(&parsed)) return *e;
    const json& doc = std::get<json>(parsed);
    try {
        if (!doc.is_object()) refuse("body", "must be a JSON object, not " + typeName(doc));
        // Any other member is refused before operations is looked at: {"ops": []} answers that ops
        // is not a member of a job.
        for (const auto& [key, value] : doc.items())
            if (key != "operations") refuse(key, "not a member of a job");
        const auto ops = doc.find("operations");
        if (ops == doc.end()) refuse("operations", "missing");
        if (!ops->is_array()) refuse("operations", "must be an array, not " + typeName(*ops));
        if (ops->empty()) refuse("operations", "must hold at least one operation");
        // The count is checked before any operation is read, so an oversized array is not decoded.
        if (ops->size() > kMaxOperations)
            refuse("operations", "more than " + std::to_string(kMaxOperations) + " operations");
        Job job;
        job.operations.reserve(ops->size());
        // Operations are read in order, and the first refusal ends the parse.
        for (std::size_t i = 0; i < ops->size(); ++i)
            job.operations.push_back(readOperation((*ops)[i], "operations[" + std::to_string(i) + "]"));
        return job;
    } catch (const Refusal& r) {
        return r.error;
    }
}

std::variant<json, ApiError> parseObjectBody(std::string_view body) {
    // An empty or whitespace-only body is taken as an empty object.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
    auto parsed = parseBounded(body);
    if (auto* e = std::get_if<ApiError>(&parsed)) return *e;
    if (!std::get<json>(parsed).is_object())
        return badRequest("body", "must be a JSON object, not " + typeName(std::get<json>(parsed)));
    // The variant that parseBounded returned, now known to hold an object, is returned as it is.
    return parsed;
}

}  // namespace vornik::posd
