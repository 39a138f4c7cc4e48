// The JSON job format: an ordered list of printer operations, each a method
// of the POSPrinter control object with its parameters by name.
//
//   {"operations": [
//      {"op": "printNormal",  "data": "\u001b|cAHello\n"},
//      {"op": "printBarCode", "data": "012345678905", "symbology": "UPCA", "height": 80},
//      {"op": "printImage",   "image": "<base64 BMP, PNG or JPEG>", "alignment": "center"},
//      {"op": "feed", "lines": 3},
//      {"op": "cutPaper", "percentage": 100}]}
//
// Parameters left out take the values an application usually passes (see
// JobFormat.cpp). Anything that is not exactly this shape is refused with a
// 400 that names the field ("operations[1].height"); a refused body reaches
// no device.
#pragma once

#include "ApiError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vornik::posd {

struct Operation {
    enum class Kind { PrintNormal, PrintBarCode, PrintImage, CutPaper, MarkFeed, Feed };
    Kind kind = Kind::PrintNormal;
    std::u16string data;            // printNormal, printBarCode
    std::vector<std::uint8_t> bmp;  // printImage: the image as a BMP file
    int symbology = 0;              // printBarCode
    int height = 0;                 // printBarCode (dots)
    int width = 0;                  // printBarCode (module or symbol width), printImage (dots or PTR_BM_ASIS)
    int alignment = 0;              // printBarCode, printImage
    int textPosition = 0;           // printBarCode
    int percentage = 0;             // cutPaper
    int type = 0;                   // markFeed
    int lines = 0;                  // feed
};

// The name of an operation as the job format writes it ("printBarCode").
const char* operationName(Operation::Kind kind);

struct Job {
    std::vector<Operation> operations;
};

inline constexpr std::size_t kMaxOperations = 1000;
inline constexpr int kMaxImageWidth = 4096;
inline constexpr int kMaxImageHeight = 16384;

// A job, or the 400 naming what is wrong with the body.
std::variant<Job, ApiError> parseJob(std::string_view body);

// A JSON object body of at most a few levels (check-health and the like), or
// the 400 for it. An empty body is an empty object.
std::variant<nlohmann::json, ApiError> parseObjectBody(std::string_view body);

// The symbology for an OPOS name ("UPCA", "PTR_BCS_UPCA", "EAN13", "QRCode";
// any case) or number (101); 0 for none this package prints.
int symbologyByName(std::string_view name);
bool isKnownSymbology(long long number);

}  // namespace vornik::posd
