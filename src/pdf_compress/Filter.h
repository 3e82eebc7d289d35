#pragma once
// Stream filters: naming a stream's filter chain and deflating unfiltered streams.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The names of the stream's filters in decoding order, without slashes.
std::optional<std::vector<std::string>> image_filters(QPDFObjectHandle stream_dict);

// Deflates, at zlib's best level, every stream without a "Filter" entry that
// gains more than the 19 bytes a filter entry costs. Streams that readers
// expect in the clear (XMP metadata) are left alone.
void deflate_unfiltered_streams(QPDF& pdf);

std::optional<std::string> deflate(std::string_view data, int level);

}  // namespace quorvel
