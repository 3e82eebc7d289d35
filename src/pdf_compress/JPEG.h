#pragma once
// JPEG decoding and baseline encoding through libjpeg-turbo.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DecodeBudget.h"
#include "PixelImage.h"
#include "Result.h"

namespace quorvel {

// Scans a progressive file may have. Encoders write 10 (6 for grey: libjpeg's
// own script, which common image converters use too), the most seen in real
// files is 14; but the decoder walks every block of the image once a scan, so
// a file of thousands of scans of a few bytes each takes minutes.
inline constexpr int MAX_JPEG_SCANS = 100;

// The header of an 8-bit grey or RGB JPEG (1 or 3 channels); other files are
// refused as decode_jpeg refuses them. It tells what the decoder will take
// (`decoder_bytes`), which decode_jpeg reserves from the work's memory budget
// while it runs.
Result<ImageHeader> read_jpeg_header(std::string_view bytes);

struct JpegDecoding {
    // Once set, the decode ends within a scan or a row.
    const std::atomic<bool>* cancel = nullptr;
    // Charged the image's samples as its decoding begins, when given.
    DecodeBudget* budget = nullptr;
    // A file whose data ends before its image does is refused at the first
    // sign of it (the library would fill the rest, at the cost of every
    // missing pixel); with this set it is filled, as viewers show it.
    bool fill_missing_data = false;
};

// 8-bit grey or RGB pixels; CMYK, 12-bit and oversized images are refused, and
// so are files of more than MAX_JPEG_SCANS scans, as the scans arrive, and
// files whose decoder and pixels do not fit what the work's memory budget has
// left, or whose samples do not fit the decode budget given, before decoding
// begins.
Result<PixelImage> decode_jpeg(std::string_view bytes, const JpegDecoding& how = {});

// Baseline JPEG with the standard quantisation and Huffman tables, every
// component sampled 1x1; grey images get one component. Quality 0 counts as 1,
// above 100 as 100. The output is taken as any other memory of the work: past
// its budget, std::bad_alloc. Room for `expected` bytes of output is taken at
// once (and becomes resident only as it is written), so that an output up to
// that size is never copied as it grows.
Result<std::string> encode_jpeg(const PixelImage& image, int quality, std::uint64_t expected = 0);
// The same, given up (none) as soon as the output would pass `most` bytes,
// or once `cancel` is set, for a caller that would not keep a larger one.
Result<std::optional<std::string>> encode_jpeg_within(const PixelImage& image, int quality, std::uint64_t most,
                                                      const std::atomic<bool>* cancel = nullptr);
// What encoding an image of this size takes besides its pixels and output
// (reserved from the work's budget while the encoder runs).
std::uint64_t jpeg_encoder_bytes(std::uint32_t width, int channels);

// For tests: while one lives, its function hears of each scan any decoder
// reaches, by number from 1, before the decoder looks at the scan limit and
// the cancel flag.
class JpegScanHook {
  public:
    explicit JpegScanHook(std::function<void(int scan)> hook);
    ~JpegScanHook();
    JpegScanHook(const JpegScanHook&) = delete;
    JpegScanHook& operator=(const JpegScanHook&) = delete;
};

}  // namespace quorvel
