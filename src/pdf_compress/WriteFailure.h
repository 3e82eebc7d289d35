#pragma once
// A file written from something encoded on the way (a document, an image):
// callers word the two kinds of failure differently: the content could not
// be encoded (or encrypted), or the file refused the bytes.
#include <string>

namespace quorvel {

struct WriteFailure {
    bool output_error = false;  // `text` is then the system's description of the I/O error
    std::string text;
};

}  // namespace quorvel
