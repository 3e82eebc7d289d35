#include "ContentStream.h"

namespace quorvel {

Result<std::string> encode_content(const std::vector<ContentOperation>& operations) {
    std::string out;
    try {
        for (const auto& operation : operations) {
            for (QPDFObjectHandle operand : operation.operands) out += operand.unparse() + " ";
            out += operation.op + "\n";
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return out;
}

QPDFObjectHandle single_real(double value) {
    return QPDFObjectHandle::newReal(static_cast<double>(static_cast<float>(value)));
}

}  // namespace quorvel
