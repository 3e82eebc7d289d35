#include "JPEG.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "MemoryBudget.h"

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace quorvel {

namespace {

const char* const TOO_MANY_SCANS = "JPEG has too many scans (more than 100)";
static_assert(MAX_JPEG_SCANS == 100, "the message names the limit");
const char* const CANCELLED = "JPEG decoding cancelled";
const char* const TOO_LARGE = "JPEG image too large for the memory left";
const char* const PAST_DECODE_BUDGET = "JPEG image past what this document's images may decode";
const char* const ENDS_EARLY = "JPEG data ends before its image does";

std::function<void(int)> scan_hook;

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the caller and hand over the library's message.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool refuse_early_end = false;
};

[[noreturn]] void give_up(j_common_ptr cinfo, const char* why) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", why);
    std::longjmp(err->jump, 1);
}

extern "C" void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void on_output_message(j_common_ptr) {}

// Whether the data read so far leaves part of the image out, when the source
// runs dry: rows of the scan under way before its last row of blocks, or, in a
// progressive file between scans, a coefficient not yet at its full
// precision. (Reading ahead within the last row of blocks runs it dry too in
// a whole file that merely lacks its end marker; rows missing there are
// told by the entropy decoder, below.)
bool data_missing(const jpeg_decompress_struct& cinfo) {
    if (cinfo.input_iMCU_row + 1 < cinfo.total_iMCU_rows) return true;
    if (!cinfo.progressive_mode || !cinfo.coef_bits) return false;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0) return true;
    return false;
}

// Warnings (level -1) are counted as the library counts them, and none is
// printed. Data that ends before the image does shows as the source running
// dry (a file cut short, a progressive one between scans included) or as the
// entropy decoder needing bits past a marker (an end marker written too
// early): the library would go on and fill every missing row, at the cost of
// decoding them.
extern "C" void on_emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->refuse_early_end) {
        const auto& decoder = *reinterpret_cast<j_decompress_ptr>(cinfo);
        const int code = cinfo->err->msg_code;
        if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && data_missing(decoder))) give_up(cinfo, ENDS_EARLY);
    }
    cinfo->err->num_warnings++;
}

void init_errors(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = on_error_exit;
    err.base.output_message = on_output_message;
    err.base.emit_message = on_emit_message;
    err.message[0] = '\0';
}

// The decoder calls its progress monitor before each step of its input
// passes (a row of blocks of a scan) and before each row it puts out: there
// the scans are counted as they arrive and the cancel flag is looked at.
struct DecodeWatch {
    jpeg_progress_mgr base;
    const std::atomic<bool>* cancel = nullptr;
    int scans = 0;
};

extern "C" void on_progress(j_common_ptr cinfo) {
    auto* watch = reinterpret_cast<DecodeWatch*>(cinfo->progress);
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > watch->scans) {
        watch->scans = scan;
        if (scan_hook) scan_hook(scan);
        if (scan > MAX_JPEG_SCANS) give_up(cinfo, TOO_MANY_SCANS);
    }
    if (watch->cancel && watch->cancel->load(std::memory_order_relaxed)) give_up(cinfo, CANCELLED);
}

// Kept out of the functions that call setjmp, so no C++ object lives across
// it. Creating the decoder clears all but its error manager: the progress
// monitor, when there is one, is set after.
bool read_header(jpeg_decompress_struct* cinfo, ErrorManager* err, std::string_view bytes, DecodeWatch* watch) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    if (watch) cinfo->progress = &watch->base;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    return true;
}

// What the decoder takes besides the pixels: row buffers and tables (a few
// bytes a column of each component, measured at most 12, and a few hundred
// kilobytes), and a progressive or multi-scan file keeps every coefficient of
// the image (two bytes a sample, its rows and columns rounded up to whole
// blocks of the largest sampling) until its last scan.
std::uint64_t decoder_memory(const jpeg_decompress_struct& cinfo) {
    const std::uint64_t columns = cinfo.image_width + 32ull, rows = cinfo.image_height + 32ull;
    const std::uint64_t rows_and_tables = (1ull << 20) + 64 * columns * cinfo.num_components;
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return rows_and_tables;
    return rows_and_tables + 2 * columns * rows * cinfo.num_components;
}

// The header's answer, or the refusal of a file that is not decoded.
Result<ImageHeader> header_of(const jpeg_decompress_struct& cinfo) {
    if (cinfo.num_components != 1 && cinfo.num_components != 3) return fail("unsupported JPEG colour space");
    const int channels = cinfo.num_components;
    if (static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height * channels > MAX_DECODED_IMAGE_BYTES)
        return fail("JPEG image too large");
    return ImageHeader{cinfo.image_width, cinfo.image_height, channels, decoder_memory(cinfo)};
}

std::size_t pixel_bytes(const ImageHeader& header) {
    return std::size_t{header.width} * header.height * header.channels;
}

bool decode_into(jpeg_decompress_struct* cinfo, ErrorManager* err, PixelImage* out) {
    if (setjmp(err->jump)) return false;
    cinfo->out_color_space = cinfo->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != out->width || cinfo->output_height != out->height)
        give_up(reinterpret_cast<j_common_ptr>(cinfo), "JPEG output size differs from its header");
    const std::size_t stride = static_cast<std::size_t>(out->width) * channels_of(out->kind);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->pixels.data() + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The encoder writes straight into a string, grown by doubling up to one byte
// more than `most`: no copy of the whole output, and none past what the
// caller keeps. (The library hands a full buffer over at once, before it
// knows whether more follows: one byte more tells an output of `most` bytes
// from a longer one.) Within the capacity the caller set aside, it grows
// in place.
struct StringDestination {
    jpeg_destination_mgr base;
    std::string out;
    std::uint64_t most = 0;
    bool over = false;
    bool out_of_memory = false;
};

constexpr std::size_t FIRST_OUTPUT = 64 << 10;

void point_at_free_space(StringDestination& dest, std::size_t used) {
    dest.base.next_output_byte = reinterpret_cast<JOCTET*>(dest.out.data()) + used;
    dest.base.free_in_buffer = dest.out.size() - used;
}

extern "C" void on_init_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    point_at_free_space(*dest, 0);
}

extern "C" boolean on_output_full(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    const std::size_t used = dest->out.size();
    if (used > dest->most) {
        dest->over = true;
        give_up(reinterpret_cast<j_common_ptr>(cinfo), "JPEG output larger than wanted");
    }
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(dest->most + 1, 2 * std::uint64_t{used}));
    // The room set aside is filled before any larger string is made.
    if (used < dest->out.capacity()) size = std::min(size, dest->out.capacity());
    try {
        if (size <= dest->out.capacity()) {
            dest->out.resize(size);
        } else {
            // A string made at its size: one that grows by resizing may
            // double its capacity past it.
            std::string bigger(size, '\0');
            std::memcpy(bigger.data(), dest->out.data(), used);
            dest->out.swap(bigger);
        }
    } catch (const std::bad_alloc&) {
        dest->out_of_memory = true;
    }
    // Out of the handler before the jump, which would leave it unfinished.
    if (dest->out_of_memory) give_up(reinterpret_cast<j_common_ptr>(cinfo), "out of memory for the JPEG output");
    point_at_free_space(*dest, used);
    return TRUE;
}

extern "C" void on_term_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    dest->out.resize(dest->out.size() - dest->base.free_in_buffer);
}

bool encode_into(jpeg_compress_struct* cinfo, ErrorManager* err, StringDestination* dest, const PixelImage* image,
                 int quality, const std::atomic<bool>* cancel) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->base;
    const bool gray = image->kind == PixelKind::Gray;
    cinfo->image_width = image->width;
    cinfo->image_height = image->height;
    cinfo->input_components = gray ? 1 : 3;
    cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    for (int i = 0; i < cinfo->num_components; ++i) {
        cinfo->comp_info[i].h_samp_factor = 1;
        cinfo->comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image->width) * cinfo->input_components;
    while (cinfo->next_scanline < cinfo->image_height) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            give_up(reinterpret_cast<j_common_ptr>(cinfo), "JPEG encoding cancelled");
        JSAMPROW row = const_cast<JSAMPROW>(image->pixels.data() + stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Frees the decoder's state however the work on it ends, a refused
// allocation of the pixels included.
struct DecoderRelease {
    jpeg_decompress_struct* cinfo;
    ~DecoderRelease() { jpeg_destroy_decompress(cinfo); }
};

}  // namespace

Result<ImageHeader> read_jpeg_header(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    init_errors(err);
    cinfo.err = &err.base;
    DecoderRelease release{&cinfo};
    if (!read_header(&cinfo, &err, bytes, nullptr)) return fail(err.message);
    return header_of(cinfo);
}

Result<PixelImage> decode_jpeg(std::string_view bytes, const JpegDecoding& how) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    init_errors(err);
    err.refuse_early_end = !how.fill_missing_data;
    cinfo.err = &err.base;
    DecodeWatch watch;
    watch.base.progress_monitor = on_progress;
    watch.cancel = how.cancel;
    DecoderRelease release{&cinfo};
    PixelImage image;
    Result<void> decoded;
    if (!read_header(&cinfo, &err, bytes, &watch)) {
        decoded = fail(err.message);
    } else if (auto header = header_of(cinfo); !header) {
        decoded = fail(header.error());
    } else if (auto room = reserve_headroom(header->decoder_bytes + pixel_bytes(*header)); !room) {
        // Begun only when the decoder and the pixels both fit what the
        // budget has left.
        decoded = fail(TOO_LARGE);
    } else if (auto reserved = reserve_memory(header->decoder_bytes); !reserved) {
        // The decoder allocates outside the budget's reach: what it may take
        // is reserved there, and the decoder held to it.
        decoded = fail(TOO_LARGE);
    } else if (how.budget && !how.budget->take(pixel_bytes(*header))) {
        // Charged here, where the samples are made, from the header that
        // sizes them: the decoder puts out exactly that many.
        decoded = fail(PAST_DECODE_BUDGET);
    } else {
        cinfo.mem->max_memory_to_use = static_cast<long>(header->decoder_bytes);
        // Pixels as the header gives them, taken here where a failure may be
        // thrown, not within the decoder's jumps.
        image = PixelImage{header->width, header->height, header->channels == 1 ? PixelKind::Gray : PixelKind::RGB, {}};
        image.pixels.resize(pixel_bytes(*header));
        if (!decode_into(&cinfo, &err, &image)) decoded = fail(err.message);
    }
    if (!decoded) return fail(decoded.error());
    return image;
}

std::uint64_t jpeg_encoder_bytes(std::uint32_t width, int channels) {
    // Measured: some 10 bytes a column of each component (eight rows of
    // samples and their colour conversion), and tables of a few kilobytes.
    return (1ull << 20) + 32ull * width * channels;
}

namespace {

Result<std::optional<std::string>> encode(const PixelImage& image, int quality, std::uint64_t most,
                                          const std::atomic<bool>* cancel, std::uint64_t expected) {
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    const PixelImage* source = &image;
    PixelImage converted;
    if (image.kind != PixelKind::Gray && image.kind != PixelKind::RGB) {
        converted = image.kind == PixelKind::GrayAlpha ? to_gray(image) : to_rgb(image);
        source = &converted;
    }
    // The encoder's own buffers are taken outside the budget's reach.
    const auto reserved = reserve_memory(jpeg_encoder_bytes(source->width, is_gray(*source) ? 1 : 3));
    if (!reserved) return fail(TOO_LARGE);
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    init_errors(err);
    cinfo.err = &err.base;
    StringDestination dest;
    dest.base.init_destination = on_init_destination;
    dest.base.empty_output_buffer = on_output_full;
    dest.base.term_destination = on_term_destination;
    dest.most = std::min<std::uint64_t>(most, std::numeric_limits<std::size_t>::max() / 2);
    // Taken, not touched: only what the encoder writes becomes resident.
    if (expected > 0) dest.out.reserve(static_cast<std::size_t>(std::min(expected, dest.most + 1)));
    dest.out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(dest.most + 1, FIRST_OUTPUT)));
    const bool ok = encode_into(&cinfo, &err, &dest, source, quality, cancel);
    jpeg_destroy_compress(&cinfo);
    // A refused allocation is one as anywhere else in the work.
    if (dest.out_of_memory) throw std::bad_alloc();
    if (ok) return std::optional<std::string>(std::move(dest.out));
    if (dest.over || (cancel && cancel->load())) return std::optional<std::string>();
    return fail(err.message);
}

}  // namespace

Result<std::optional<std::string>> encode_jpeg_within(const PixelImage& image, int quality, std::uint64_t most,
                                                      const std::atomic<bool>* cancel) {
    return encode(image, quality, most, cancel, 0);
}

Result<std::string> encode_jpeg(const PixelImage& image, int quality, std::uint64_t expected) {
    auto encoded = encode(image, quality, std::numeric_limits<std::uint64_t>::max(), nullptr, expected);
    if (!encoded) return fail(encoded.error());
    return std::move(**encoded);
}

JpegScanHook::JpegScanHook(std::function<void(int scan)> hook) { scan_hook = std::move(hook); }

JpegScanHook::~JpegScanHook() { scan_hook = nullptr; }

}  // namespace quorvel
