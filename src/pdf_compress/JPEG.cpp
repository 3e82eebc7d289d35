#include "JPEG.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to the caller and hand over the library's message.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void on_output_message(j_common_ptr) {}

void init_errors(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = on_error_exit;
    err.base.output_message = on_output_message;
    err.message[0] = '\0';
}

// Kept out of the functions that call setjmp, so no C++ object lives across it.
bool read_header(jpeg_decompress_struct* cinfo, ErrorManager* err, std::string_view bytes) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool decode_into(jpeg_decompress_struct* cinfo, ErrorManager* err, PixelImage* out, const char** refusal) {
    if (setjmp(err->jump)) return false;
    if (cinfo->num_components == 1) {
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else if (cinfo->num_components == 3) {
        cinfo->out_color_space = JCS_RGB;
    } else {
        *refusal = "unsupported JPEG colour space";
        return false;
    }
    const std::uint64_t channels = cinfo->num_components == 1 ? 1 : 3;
    if (static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height * channels > MAX_DECODED_IMAGE_BYTES) {
        *refusal = "JPEG image too large";
        return false;
    }
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->kind = channels == 1 ? PixelKind::Gray : PixelKind::RGB;
    const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * channels;
    out->pixels.resize(stride * cinfo->output_height);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->pixels.data() + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The encoder writes straight into a string, which the work's memory budget
// counts, rather than into a buffer of the library's own that would then be
// copied whole.
struct StringDestination {
    jpeg_destination_mgr base;
    std::string* out;
    bool out_of_memory = false;
};

constexpr std::size_t FIRST_OUTPUT_BLOCK = 64 * 1024;

// Keeps the first `written` bytes of output and makes room for `room` more.
// No exception may cross the library's frames: a refused allocation ends the
// encoding through the library's own error exit.
void grow_output(j_compress_ptr cinfo, std::size_t written, std::size_t room) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    try {
        dest->out->resize(written + room);
    } catch (const std::bad_alloc&) {
        dest->out_of_memory = true;
    }
    if (dest->out_of_memory) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->base.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data() + written);
    dest->base.free_in_buffer = room;
}

extern "C" void start_output(j_compress_ptr cinfo) { grow_output(cinfo, 0, FIRST_OUTPUT_BLOCK); }

// Called once the room is full, whatever the destination's fields say then:
// as much again.
extern "C" boolean more_output(j_compress_ptr cinfo) {
    const std::size_t written = reinterpret_cast<StringDestination*>(cinfo->dest)->out->size();
    grow_output(cinfo, written, written);
    return TRUE;
}

extern "C" void end_output(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

bool encode_into(jpeg_compress_struct* cinfo, ErrorManager* err, const PixelImage* image, int quality,
                 StringDestination* dest) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    dest->base.init_destination = start_output;
    dest->base.empty_output_buffer = more_output;
    dest->base.term_destination = end_output;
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
        JSAMPROW row = const_cast<JSAMPROW>(image->pixels.data() + stride * cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

// What the decoder takes besides the pixels: row buffers and tables, and a
// progressive or multi-scan file keeps every coefficient of the image (two
// bytes a sample) until its last scan.
std::uint64_t decoder_memory(jpeg_decompress_struct& cinfo) {
    const std::uint64_t rows_and_tables = 16ull << 20;
    if (!jpeg_has_multiple_scans(&cinfo)) return rows_and_tables;
    return rows_and_tables + 2ull * (cinfo.image_width + 16) * (cinfo.image_height + 16) * cinfo.num_components;
}

Result<PixelImage> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    init_errors(err);
    cinfo.err = &err.base;
    // However decoding ends, a refused allocation of the pixels included.
    struct Destroy {
        jpeg_decompress_struct* cinfo;
        ~Destroy() { jpeg_destroy_decompress(cinfo); }
    } destroy{&cinfo};
    PixelImage image;
    const char* refusal = nullptr;
    bool ok = read_header(&cinfo, &err, bytes);
    if (ok) {
        // The decoder allocates outside the budget's reach: what it may take
        // is reserved there, and the decoder held to it.
        const std::uint64_t needs = decoder_memory(cinfo);
        const auto reserved = reserve_memory(needs);
        cinfo.mem->max_memory_to_use = static_cast<long>(needs);
        if (!reserved) refusal = "JPEG image too large for the memory left";
        ok = reserved && decode_into(&cinfo, &err, &image, &refusal);
    }
    if (!ok) return fail(refusal ? refusal : err.message);
    return image;
}

Result<std::string> encode_jpeg(const PixelImage& image, int quality) {
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    const PixelImage* source = &image;
    PixelImage converted;
    if (image.kind != PixelKind::Gray && image.kind != PixelKind::RGB) {
        converted = image.kind == PixelKind::GrayAlpha ? to_gray(image) : to_rgb(image);
        source = &converted;
    }
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    init_errors(err);
    cinfo.err = &err.base;
    std::string out;
    StringDestination dest{{}, &out};
    bool ok = encode_into(&cinfo, &err, source, quality, &dest);
    jpeg_destroy_compress(&cinfo);
    // A refused allocation is one as anywhere else in the work.
    if (dest.out_of_memory) throw std::bad_alloc();
    if (!ok) return fail(err.message);
    return out;
}

}  // namespace quorvel
