// The JSON job format: what a good body becomes, and that every bad input is
// a 400 naming the field (the network layer and the devices never see it).
#include "Base64.h"
#include "JobFormat.h"

#include <vornik/OposConstants.h>

#include <gtest/gtest.h>

using namespace vornik;
using namespace vornik::posd;

namespace {

// The same PNG serves as a good image and, with width 0, as a refused one.
const std::string kPngBase64 =  // a 1 x 1 black PNG
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==";

// parseJob returns a variant of Job or ApiError. On an error this records a non-fatal failure
// naming the field and message, and returns an empty Job. The caller's size assertion then fails
// instead of std::get throwing.
Job parseGood(const std::string& body) {
    auto r = parseJob(body);
    if (auto* e = std::get_if<ApiError>(&r)) ADD_FAILURE() << body << ": " << e->field << ": " << e->message;
    return std::holds_alternative<Job>(r) ? std::get<Job>(r) : Job{};
}

TEST(JobFormat, OperationsTakeTheirParametersAndTheUsualDefaults) {
    // The raw string is closed and reopened around kPngBase64 to splice it in as the image value.
    const Job job = parseGood(R"({"operations": [
        {"op": "printNormal", "data": "\u001b|cAHéllo\n"},
        {"op": "printBarCode", "data": "012345678905", "symbology": "UPCA"},
        {"op": "printBarCode", "data": "x", "symbology": 204, "height": 200, "alignment": "right", "textPosition": "none"},
        {"op": "printImage", "image": ")" + kPngBase64 + R"(", "width": 100, "alignment": 10},
        {"op": "feed", "lines": 3}, {"op": "markFeed"}, {"op": "cutPaper"}, {"op": "cutPaper", "percentage": 50}]})");
    ASSERT_EQ(job.operations.size(), 8u);
    EXPECT_EQ(job.operations[0].data, u"\x1b|cAH\u00e9llo\n");
    const Operation& upc = job.operations[1];
    EXPECT_EQ(upc.symbology, opos::PTR_BCS_UPCA);
    // The UPCA operation gives only data and symbology, so these values are the defaults: height
    // 80, width 2, centred, text below.
    EXPECT_EQ(upc.height, 80);
    EXPECT_EQ(upc.width, 2);
    EXPECT_EQ(upc.alignment, opos::PTR_BC_CENTER);
    EXPECT_EQ(upc.textPosition, opos::PTR_BC_TEXT_BELOW);
    const Operation& qr = job.operations[2];
    EXPECT_EQ(qr.symbology, opos::PTR_BCS_QRCODE);
    // This operation sets height, alignment and textPosition but no width, so its width of 4 is a
    // default chosen for the QR Code symbology rather than the usual 2.
    EXPECT_EQ(qr.width, 4) << "a QR Code's module";
    EXPECT_EQ(qr.height, 200);
    EXPECT_EQ(qr.alignment, opos::PTR_BC_RIGHT);
    EXPECT_EQ(qr.textPosition, opos::PTR_BC_TEXT_NONE);
    const Operation& image = job.operations[3];
    // A BMP's file header and info header take 54 bytes, so the first pixel data starts at offset
    // 54. The info header's width field starts at offset 18.
    ASSERT_GE(image.bmp.size(), 54u + 4);
    EXPECT_EQ(image.bmp[0], 'B') << "a PNG goes to PrintMemoryBitmap as a BMP";
    EXPECT_EQ(image.bmp[18], 1);  // width
    EXPECT_EQ(image.bmp[54], 0) << "its black pixel";
    EXPECT_EQ(image.width, 100);
    // Image alignment takes a plain number such as 10 and keeps it as given.
    EXPECT_EQ(image.alignment, 10);
    EXPECT_EQ(job.operations[4].lines, 3);
    // markFeed without a type gives type 2.
    EXPECT_EQ(job.operations[5].type, 2) << "to the cutter";
    // cutPaper without a percentage cuts 100 percent.
    EXPECT_EQ(job.operations[6].percentage, 100);
    EXPECT_EQ(job.operations[7].percentage, 50);
}

TEST(JobFormat, SymbologiesByOposNameOrNumber) {
    // Each case holds the JSON text of the symbology value, so names are quoted and the number is
    // bare. Names match whatever their case and with or without the ptr_bcs_ prefix, and EAN13 and
    // JAN13 give the same value, 104.
    const std::pair<const char*, int> cases[] = {
        {"\"UPCA\"", 101}, {"\"ptr_bcs_upca\"", 101}, {"\"EAN13\"", 104}, {"\"JAN13\"", 104}, {"\"EAN8\"", 103},
        {"\"Code128\"", 110}, {"\"code39\"", 108}, {"\"QRCode\"", 204}, {"\"PDF417\"", 201}, {"110", 110}};
    for (const auto& [given, expected] : cases) {
        // Each case builds a one-operation body with the given text spliced in as the symbology
        // value.
        const Job job = parseGood(std::string(R"({"operations":[{"op":"printBarCode","data":"1","symbology":)") + given + "}]}");
        ASSERT_EQ(job.operations.size(), 1u) << given;
        EXPECT_EQ(job.operations[0].symbology, expected) << given;
    }
}

TEST(JobFormat, BadInputIsA400NamingTheField) {
    // The prefix is a valid first operation and a comma, so each bad second operation is reported
    // at index 1, showing that the index in a field path counts from 0.
    const std::string op = R"({"operations":[{"op":"printNormal","data":"x"},)";
    // The expected field is a path: "body" for text that is not JSON, not an object, nested too
    // deep or not valid UTF-8, then the top-level key, then operations[i], then operations[i].key.
    // Unknown keys such as extra, dta and x name themselves. Numbers that are fractional, quoted,
    // zero, negative, too large for 64 bits or above a field's range are refused. Nesting 20
    // levels inside operations is already too deep.
    const std::pair<std::string, std::string> cases[] = {
        {"", "body"},
        {"{", "body"},
        {"{\"operations\": [}", "body"},
        {"[1,2]", "body"},
        {"\"text\"", "body"},
        {std::string(100, '[') + std::string(100, ']'), "body"},
        {"{\"operations\":" + std::string(20, '[') + std::string(20, ']') + "}", "body"},
        {"{}", "operations"},
        {"{\"operations\": {}}", "operations"},
        {"{\"operations\": []}", "operations"},
        {"{\"operations\": [], \"extra\": 1}", "extra"},
        {"{\"operations\": [\"printNormal\"]}", "operations[0]"},
        {"{\"operations\": [{}]}", "operations[0].op"},
        {"{\"operations\": [{\"op\": 7}]}", "operations[0].op"},
        {op + R"({"op":"formatDisk"}]})", "operations[1].op"},
        {op + R"({"op":"printNormal"}]})", "operations[1].data"},
        {op + R"({"op":"printNormal","data":5}]})", "operations[1].data"},
        {op + R"({"op":"printNormal","data":"x","dta":"y"}]})", "operations[1].dta"},
        {op + R"({"op":"printBarCode","data":"1"}]})", "operations[1].symbology"},
        {op + R"({"op":"printBarCode","data":"1","symbology":"Aztec"}]})", "operations[1].symbology"},
        {op + R"({"op":"printBarCode","data":"1","symbology":999}]})", "operations[1].symbology"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101.5}]})", "operations[1].symbology"},
        {op + R"({"op":"printBarCode","data":"","symbology":101}]})", "operations[1].data"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"height":"80"}]})", "operations[1].height"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"height":0}]})", "operations[1].height"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"height":99999999999999999999}]})", "operations[1].height"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"height":1e300}]})", "operations[1].height"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"height":-9223372036854775808}]})", "operations[1].height"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"width":true}]})", "operations[1].width"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"alignment":"middle"}]})", "operations[1].alignment"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"alignment":-7}]})", "operations[1].alignment"},
        {op + R"({"op":"printBarCode","data":"1","symbology":101,"textPosition":-1}]})", "operations[1].textPosition"},
        {op + R"({"op":"printImage"}]})", "operations[1].image"},
        {op + R"({"op":"printImage","image":"not base64!"}]})", "operations[1].image"},
        {op + R"({"op":"printImage","image":"QUJD="}]})", "operations[1].image"},
        {op + R"({"op":"printImage","image":"SGVsbG8gd29ybGQ="}]})", "operations[1].image"},
        {op + R"({"op":"printImage","image":")" + kPngBase64 + R"(","width":0}]})", "operations[1].width"},
        {op + R"({"op":"cutPaper","percentage":101}]})", "operations[1].percentage"},
        {op + R"({"op":"cutPaper","percentage":null,"x":1}]})", "operations[1].x"},
        {op + R"({"op":"feed","lines":256}]})", "operations[1].lines"},
        {op + R"({"op":"feed","lines":4294967297}]})", "operations[1].lines"},
        {op + R"({"op":"markFeed","type":"toTheMoon"}]})", "operations[1].type"},
        {"{\"operations\":[{\"op\":\"printNormal\",\"data\":\"\xff\xfe\"}]}", "body"},
    };
    // Every case must give an ApiError with http 400, exactly the expected field, a non-empty
    // message, and a JSON form whose result is 106.
    for (const auto& [body, field] : cases) {
        auto r = parseJob(body);
        ASSERT_TRUE(std::holds_alternative<ApiError>(r)) << body;
        const ApiError& e = std::get<ApiError>(r);
        EXPECT_EQ(e.http, 400) << body;
        // substr(0, 200) keeps failure output short for the 200-character bracket cases.
        EXPECT_EQ(e.field, field) << body.substr(0, 200) << " -> " << e.message;
        EXPECT_FALSE(e.message.empty());
        EXPECT_EQ(e.toJson().at("result"), 106);
    }
}

TEST(JobFormat, TooManyOperationsAndDeepNestingAreRefusedCheaply) {
    std::string many = "{\"operations\":[";
    // i runs from 0 through kMaxOperations inclusive, so the body holds one operation more than
    // the limit. Every operation but the first is preceded by a comma.
    for (std::size_t i = 0; i <= kMaxOperations; ++i) many += std::string(i ? "," : "") + "{\"op\":\"feed\"}";
    many += "]}";
    auto r = parseJob(many);
    ASSERT_TRUE(std::holds_alternative<ApiError>(r));
    EXPECT_EQ(std::get<ApiError>(r).field, "operations");
    // A million levels: refused while parsing, without recursion that could overflow the stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    r = parseJob(deep);
    ASSERT_TRUE(std::holds_alternative<ApiError>(r));
    EXPECT_EQ(std::get<ApiError>(r).field, "body");
}

TEST(Base64, StrictDecoding) {
    // decodeBase64 gives nullopt for a missing or extra "=", padding in the middle, a character
    // outside the alphabet, data after padding, and "QR==", whose last character leaves non-zero
    // bits after its one byte. An embedded newline is skipped, and empty text decodes to empty
    // bytes.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::string()},           {"QQ==", std::string("A")},   {"QUI=", std::string("AB")},
        {"QUJD", std::string("ABC")},  {"QU\nJD", std::string("ABC")}, {"QQ=", std::nullopt},
        {"QQ", std::nullopt},          {"QR==", std::nullopt},       {"QUJD=", std::nullopt},
        {"Q=JD", std::nullopt},        {"QUJ-", std::nullopt},       {"QQ==QQ==", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = decodeBase64(text);
        if (!expected) {
            EXPECT_FALSE(got) << text;
        } else {
            ASSERT_TRUE(got) << text;
            // The decoded bytes are copied into a string only to compare them with the expected
            // text.
            EXPECT_EQ(std::string(got->begin(), got->end()), *expected) << text;
        }
    }
}

}  // namespace
