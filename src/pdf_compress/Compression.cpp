#include "Compression.h"

#include <qpdf/QPDFExc.hh>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <set>

#include "Document.h"
#include "DrawnSize.h"
#include "FileSystem.h"
#include "Filter.h"
#include "Image.h"
#include "ImageDecisions.h"
#include "JPEG.h"
#include "MemoryBudget.h"
#include "Object.h"
#include "ScratchImages.h"
#include "Writer.h"

namespace quorvel {

CompressionSettings profile_settings(std::string_view profile) {
    if (profile == "high") return {220, 88, false, false};
    if (profile == "smallest") return {110, 58, true, true};
    return {160, 76, true, true};
}

namespace {

const std::string CANCELLED = "Compression cancelled";

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// A JPEG re-labelled DeviceRGB or DeviceGray keeps its colours only when its
// colour space already meant plain device, calibrated or ICC-based colour.
bool relabel_keeps_colours(QPDFObjectHandle dict) {
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    std::string family;
    if (space.isName()) family = space.getName();
    else if (space.isArray() && space.getArrayNItems() > 0 && space.getArrayItem(0).isName())
        family = space.getArrayItem(0).getName();
    else if (space.isNull()) return true;  // a JPEG may carry its own colour space
    else return false;
    static const std::set<std::string> plain = {"/DeviceRGB", "/DeviceGray", "/CalRGB", "/CalGray", "/ICCBased"};
    return plain.contains(family);
}

// True when "Decode" is absent or the identity mapping [0 1 0 1 ...].
bool default_decode(QPDFObjectHandle dict) {
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isNull()) return true;
    if (!decode.isArray()) return false;
    auto values = read_number_array(decode.getArrayAsVector());
    if (!values || values->size() % 2 != 0) return false;
    for (std::size_t i = 0; i < values->size(); ++i)
        if ((*values)[i] != (i % 2 == 0 ? 0.0 : 1.0)) return false;
    return true;
}

// Images that serve as another image's soft mask: their grey levels are
// transparency, not ink.
std::set<QPDFObjGen> soft_mask_targets(const std::vector<QPDFObjectHandle>& objects) {
    std::set<QPDFObjGen> targets;
    for (QPDFObjectHandle object : objects) {
        try {
            if (!object.isStream()) continue;
            QPDFObjectHandle smask = object.getDict().getKey("/SMask");
            if (smask.isIndirect() && smask.isStream()) targets.insert(smask.getObjGen());
        } catch (const std::exception&) {
        }
    }
    return targets;
}

std::atomic<std::uint64_t> walks{0};

// Steps for one image stream; returns an error text only for cancellation or
// an encoder refusal. What no setting decides is learned in `lessons`, and an
// image whose lesson says it is kept is not decoded again.
std::optional<std::string> process_image(QPDFObjectHandle object, const CompressionSettings& settings,
                                         const std::set<QPDFObjGen>& masks, DocumentLessons& lessons,
                                         ScratchImages& replaced, const std::atomic<bool>* cancel,
                                         CompressionStats& stats) {
    QPDFObjectHandle dict = object.getDict();
    const QPDFObjGen id = object.getObjGen();
    const auto known = lessons.images.find(id);
    if (known != lessons.images.end() && known->second != ImageLesson::Decoded) {
        stats.images_seen += 1;
        if (known->second == ImageLesson::Flat) stats.skipped_flat += 1;
        return std::nullopt;
    }
    // An image's samples are charged once; what no setting decides is learned
    // once it no longer depends on the memory left.
    const bool charged = known != lessons.images.end();
    std::optional<MemoryHeadroom> room;
    ImageFindings found;
    auto extracted =
        extract_raw_image(object, ImageUse::Recompress, room, charged ? nullptr : &lessons.decode, cancel, &found);
    stats.images_seen += 1;
    if (cancelled(cancel)) return CANCELLED;
    if (!extracted) {
        if (found.settled && !charged) lessons.images[id] = ImageLesson::LeftAsIs;
        return std::nullopt;
    }
    lessons.images[id] = ImageLesson::Decoded;
    PixelImage image = std::move(*extracted);
    const std::uint64_t stored = found.stored_length;

    auto filters = image_filters(dict);
    const bool flate = filters && *filters == std::vector<std::string>{"FlateDecode"};
    if (flate && is_flat_graphic(image)) {
        lessons.images[id] = ImageLesson::Flat;
        stats.skipped_flat += 1;
        return std::nullopt;
    }
    if (!flate && !relabel_keeps_colours(dict)) {
        lessons.images[id] = ImageLesson::LeftAsIs;
        return std::nullopt;
    }
    const DrawnSizeMap& sizes = *lessons.drawn_sizes;

    ImageColorClass color = classify_image_color(image, settings.auto_grayscale, settings.auto_black_white);
    // A non-default Decode array would no longer fit a grey colour space.
    if (!default_decode(dict)) color = ImageColorClass::Color;
    if (color == ImageColorClass::BlackWhite && masks.contains(object.getObjGen()))
        color = settings.auto_grayscale ? ImageColorClass::Grayscale : ImageColorClass::Color;
    if (color == ImageColorClass::BlackWhite) {
        image = to_gray(image);
        apply_black_white_levels(image);
        stats.black_white_converted += 1;
    } else if (color == ImageColorClass::Grayscale) {
        image = to_gray(image);
        stats.grayscale_converted += 1;
    }
    if (cancelled(cancel)) return CANCELLED;

    if (auto drawn = sizes.find(object.getObjGen()); drawn != sizes.end()) {
        double s = downsample_scale(drawn->second.width, drawn->second.height, image.width, image.height,
                                    settings.target_dpi);
        if (s < 1) {
            image = downsample(image, s);
            stats.images_downsampled += 1;
        }
    }
    if (cancelled(cancel)) return CANCELLED;

    // Only a JPEG smaller than the stored stream by more than the margin
    // replaces it: the encoder gives up on one that grows past that.
    auto jpeg = encode_jpeg_within(image, settings.jpeg_quality,
                                   stored > RECOMPRESSION_MARGIN ? stored - RECOMPRESSION_MARGIN - 1 : 0, cancel);
    if (!jpeg) return "JPEG 编码失败：" + jpeg.error();
    if (cancelled(cancel)) return CANCELLED;
    if (!*jpeg) return std::nullopt;

    const bool gray = is_gray(image);
    replaced.replace(object, **jpeg, "/DCTDecode");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    dict.removeKey("/DecodeParms");
    dict.removeKey("/DP");
    stats.images_recompressed += 1;
    return std::nullopt;
}

// The object model repairs damaged files as it reads them; when the repair
// dropped objects it could not find or parse, they would vanish from a
// rewritten file, so the original is kept instead.
bool repair_lost_objects(QPDF& pdf) {
    for (auto& warning : pdf.getWarnings()) {
        const std::string text = warning.getMessageDetail();
        if (text.find("not found") != std::string::npos || text.find("treating as null") != std::string::npos ||
            text.find("unable to") != std::string::npos)
            return true;
    }
    return false;
}

// The original goes out as it was read: a file cut short meanwhile is
// reported as such, not as a failed copy.
Result<void> copy_original(const Document& document, int fd) {
    if (auto copied = copy_document_input_into(document, fd); !copied) {
        if (auto whole = document_read_whole(document); !whole) return whole;
        return fail("无法恢复原文件：" + copied.error());
    }
    return {};
}

// The descriptor the engine writes through: the caller's, emptied, or the
// output path's, created (with the input's permission bits) or truncated now.
Result<int> open_output(const CompressionOutput& output, const std::filesystem::path& input, FileDescriptor& opened) {
    if (output.fd >= 0) {
        if (auto emptied = truncate_descriptor(output.fd); !emptied) return fail(emptied.error());
        return output.fd;
    }
    const auto mode = static_cast<mode_t>(output_permissions({input}));
    opened = FileDescriptor(::open(output.path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, mode));
    if (!opened) return fail(os_error_text(errno));
    return opened.get();
}

// Loads the written file again, strictly, and checks that no page was lost.
Result<void> validate_output(int fd, const std::string& description, const std::optional<std::string>& password,
                             std::size_t expected_pages) {
    auto pdf = load_written_document(fd, description, password);
    if (!pdf) return fail(pdf.error());
    try {
        std::size_t pages = page_count_of(**pdf);
        if (pages != expected_pages)
            return fail("page count changed from " + std::to_string(expected_pages) + " to " + std::to_string(pages));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

// `document` is the input as loaded from `input`.
Result<CompressionStats> compress_loaded(Document& document, const std::filesystem::path& input,
                                         const CompressionOutput& output, CompressionSettings settings,
                                         const std::atomic<bool>* cancel, const std::optional<std::string>& password,
                                         bool preserve_encryption, DocumentLessons* lessons) {
    CompressionStats stats;
    if (cancelled(cancel)) return fail(CANCELLED);

    const bool was_encrypted = document.encrypted;
    if (was_encrypted) {
        if (!password || password->empty()) return fail("encrypted_pdf|This PDF is password protected");
        std::optional<std::string> refused;
        if (!decrypt_document(document, *password, refused))
            return fail(refused.value_or("wrong_password|The PDF password is incorrect"));
    }
    QPDF& pdf = *document.pdf;
    std::size_t pages;
    try {
        pages = page_count_of(pdf);
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    // A damaged file that the repair leaves without pages (a scan cut short,
    // say) would otherwise "succeed" as a copy of itself.
    if (pages == 0) return fail("invalid_pdf|The PDF has no readable pages");

    DocumentLessons own;
    DocumentLessons& learned = lessons ? *lessons : own;
    if (!learned.drawn_sizes) {
        walks.fetch_add(1, std::memory_order_relaxed);
        ContentBudget budget = document_content_budget(document_input_size(document));
        DrawnSizeMap sizes = collect_document_drawn_sizes(pdf, budget, cancel);
        // A walk ended by a cancel is of no use.
        if (cancelled(cancel)) return fail(CANCELLED);
        learned.drawn_sizes = std::move(sizes);
        learned.decode = document_decode_budget(document_input_size(document));
    }

    std::vector<QPDFObjectHandle> objects;
    try {
        objects = pdf.getAllObjects();
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    // Objects that could not be built were read as null: no use going on.
    if (auto kept = memory_budget_kept(); !kept) return fail(kept.error());
    const auto masks = soft_mask_targets(objects);
    auto replaced = std::make_shared<ScratchImages>();
    for (auto& object : objects) {
        if (cancelled(cancel)) return fail(CANCELLED);
        if (auto kept = memory_budget_kept(); !kept) return fail(kept.error());
        try {
            if (!object.isStream() || name_value(object.getDict(), "/Subtype") != "Image") continue;
            if (auto stop = process_image(object, settings, masks, learned, *replaced, cancel, stats))
                return fail(*stop);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // An image that cannot be read or rewritten stays as it was.
        }
    }

    if (cancelled(cancel)) return fail(CANCELLED);
    deflate_unfiltered_streams(pdf);
    if (cancelled(cancel)) return fail(CANCELLED);

    WriteOptions options;
    const bool encrypt = preserve_encryption && was_encrypted;
    if (encrypt) options.encrypt_password = *password;
    FileDescriptor opened;
    auto fd = open_output(output, input, opened);
    if (!fd) return fail("无法写入 PDF：" + fd.error());
    if (auto written = write_document(pdf, *fd, options); !written) {
        const bool document_error = !written.error().output_error;
        return fail((encrypt && document_error ? "encryption_error|" : "无法写入 PDF：") + written.error().text);
    }

    auto size = size_of_descriptor(*fd);
    if (!size) return fail("无法校验输出：" + size.error());
    if (*size == 0) return fail("压缩结果为空");
    const std::string description = output.path.empty() ? std::string("output") : output.path.string();
    if (auto valid = validate_output(*fd, description, encrypt ? password : std::nullopt, pages); !valid)
        return fail("压缩结果校验失败：" + valid.error());

    // What was read of a file cut short meanwhile is not the document.
    if (auto whole = document_read_whole(document); !whole) return fail(whole.error());
    const bool damaged = repair_lost_objects(pdf);
    if (damaged && was_encrypted && !preserve_encryption)
        return fail("invalid_pdf|The PDF is damaged: some of its objects cannot be read");
    bool use_original = false;
    if (damaged) {
        if (auto copied = copy_original(document, *fd); !copied) return fail(copied.error());
        use_original = true;
    } else if (!was_encrypted || preserve_encryption) {
        auto kept = keep_smaller_output(document, *fd);
        if (!kept) return fail(kept.error());
        use_original = *kept;
    }
    if (auto closed = opened.close(); !closed) return fail("无法写入 PDF：" + closed.error());
    if (use_original) {
        stats.used_original = true;
        stats.images_recompressed = stats.images_downsampled = 0;
        stats.grayscale_converted = stats.black_white_converted = 0;
    }
    return stats;
}

// Runs the engine on the document that `load` gives; nothing it throws gets past here.
template <typename Load>
Result<CompressionStats> compress_guarded(Load load, const std::filesystem::path& input,
                                          const CompressionOutput& output, CompressionSettings settings,
                                          const std::atomic<bool>* cancel, const std::optional<std::string>& password,
                                          bool preserve_encryption, DocumentLessons* lessons = nullptr) {
    try {
        if (cancelled(cancel)) return fail(CANCELLED);
        if (output.fd >= 0 ? same_file(input, output.fd) : same_file(input, output.path))
            return fail("The output file must not be the input file");
        Result<Document> document = load();
        if (!document) return fail(document.error());
        return compress_loaded(*document, input, output, settings, cancel, password, preserve_encryption, lessons);
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory to compress this PDF");
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace

Result<CompressionStats> compress_document(const std::filesystem::path& input, const CompressionOutput& output,
                                           CompressionSettings settings, const std::atomic<bool>* cancel,
                                           const std::optional<std::string>& password, bool preserve_encryption) {
    return compress_guarded([&] { return load_document(input); }, input, output, settings, cancel, password,
                            preserve_encryption);
}

Result<CompressionStats> compress_loaded_document(Document document, const std::filesystem::path& input,
                                                  const CompressionOutput& output, CompressionSettings settings,
                                                  const std::atomic<bool>* cancel,
                                                  const std::optional<std::string>& password,
                                                  bool preserve_encryption, DocumentLessons* lessons) {
    return compress_guarded([&] { return Result<Document>(std::move(document)); }, input, output, settings, cancel,
                            password, preserve_encryption, lessons);
}

std::uint64_t drawn_size_walks() { return walks; }

Result<bool> keep_smaller_output(const Document& input, int output_fd) {
    auto out_size = size_of_descriptor(output_fd);
    if (!out_size) return fail("无法读取压缩文件大小：" + out_size.error());
    if (*out_size < document_input_size(input)) return false;
    if (auto copied = copy_original(input, output_fd); !copied) return fail(copied.error());
    return true;
}

}  // namespace quorvel
