#pragma once
// Content-stream operations as operands and an operator, and their encoding
// into the bytes of a content stream.
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

struct ContentOperation {
    std::vector<QPDFObjectHandle> operands;
    std::string op;
};

// One operation a line, operands in the object model's own syntax.
Result<std::string> encode_content(const std::vector<ContentOperation>& operations);

// A Real as the object model stores it: single precision.
QPDFObjectHandle single_real(double value);

}  // namespace quorvel
