/*
 * Makes the images and PDFs that tests read, and reads back a few facts from written files. Pixel
 * generators feed the JPEG encoders or PdfFactory, which adds images, forms and pages to one qpdf
 * document and serialises it through bytes or save. A second path skips qpdf: handmade_pdf and
 * object_streams_pdf write objects, offsets and cross-reference data as text, so a test controls
 * the exact structure. There an object's number follows from its position in the list, and
 * references inside the bodies must agree with it. deflate_runs compresses long repeated content
 * piece by piece for that path.
 */
#include "PdfFactory.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include <zlib.h>

#include "Filter.h"
#include "Image.h"
#include "JPEG.h"
#include "Object.h"

extern "C" {
#include <jpeglib.h>
}

namespace quorvel::test {

// Smooth waves across the image with noise on top. The seed sets both the noise and the phase of
// the red wave. One generator serves all three channels, so changing the order of the draws
// changes the pixels.
PixelImage photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    PixelImage image{width, height, PixelKind::RGB, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            // Each channel is 128 plus or minus 100, plus or minus 12 of noise, so it runs from 16
            // to 240. The clamp below takes effect only if these constants grow.
            int r = static_cast<int>(128 + 100 * std::sin(fx * 6.3 + seed)) + noise(random);
            int g = static_cast<int>(128 + 100 * std::cos(fy * 5.1)) + noise(random);
            int b = static_cast<int>(128 + 100 * std::sin((fx + fy) * 4.2)) + noise(random);
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        }
    return image;
}

PixelImage gray_photo_like(std::uint32_t width, std::uint32_t height, bool as_gray) {
    PixelImage gray = to_gray(photo_like(width, height));
    return as_gray ? gray : to_rgb(gray);
}

PixelImage text_scan_like(std::uint32_t width, std::uint32_t height, bool as_gray) {
    PixelImage image{width, height, PixelKind::Gray, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 250)};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 5);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Lines are 24 rows high with ink in the first 12; letters are 9 columns wide with ink
            // in the first 3. One cell in five stays blank and moves a place to the left on each
            // line: cells 0 and 5 on the first line, cell 4 on the second.
            bool ink = (y % 24) < 12 && (x % 9) < 3 && ((x / 9 + y / 24) % 5) != 0;
            image.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(ink ? 10 + noise(random) : 245 + noise(random));
        }
    return as_gray ? image : to_rgb(image);
}

PixelImage two_colour(std::uint32_t width, std::uint32_t height) {
    PixelImage image{width, height, PixelKind::RGB, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // Squares of 40 pixels, blue at the top left: x = 40, y = 0 gives 1 + 0, which is odd,
            // so white. There is no noise, so exactly two colours occur.
            bool blue = ((x / 40) + (y / 40)) % 2 == 0;
            p[0] = blue ? 20 : 255, p[1] = blue ? 40 : 255, p[2] = blue ? 200 : 255;
        }
    return image;
}

namespace {

// The image encoded by the library into its own buffer, set up by `script`
// after the library's defaults.
std::string library_jpeg(const PixelImage& image, int quality,
                         const std::function<void(jpeg_compress_struct&, int channels)>& script) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors;
    // The library's standard handler ends the process on a fatal error, so nothing after a failing
    // call runs and no error value needs to be checked.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates its own and replaces it as the data grows. The
    // pointer and size are final only after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &buffer, &size);
    const int channels = is_gray(image) ? 1 : 3;
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = channels;
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset quality and
    // sampling, so the quality and the caller's script come after them, and before
    // jpeg_start_compress, which acts on the settings.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    script(c, channels);
    jpeg_start_compress(&c, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * channels_of(image.kind);
    // One line with just the samples to be encoded: a pixel may store more samples than
    // `channels`, and the loop copies the first ones of each.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * channels);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        const std::uint8_t* source = image.pixels.data() + stride * c.next_scanline;
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int k = 0; k < channels; ++k) row[x * channels + k] = source[x * channels_of(image.kind) + k];
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&c, &rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The copy must be made before the buffer is freed; the size is passed because the data holds
    // zero bytes.
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

}  // namespace

std::string progressive_jpeg(const PixelImage& image, int scans, int quality) {
    // Declared outside the lambda because the library keeps a pointer to it and reads it until
    // compression finishes, after the lambda has returned.
    std::vector<jpeg_scan_info> script;
    return library_jpeg(image, quality, [&](jpeg_compress_struct& c, int channels) {
        // Switches the encoder to progressive with the library's own scan list. That list stands
        // when `scans` is 0 or less; otherwise it is replaced at the end of the lambda.
        jpeg_simple_progression(&c);
        if (scans <= 0) return;
        // Each coefficient of each component gets a chain of scans: the first
        // at Al = length - 1, then one more bit each down to Al = 0.
        script.push_back({channels, {0, 1, 2, 0}, 0, 0, 0, 0});
        // One scan is spent on DC for all components and the rest is shared among 63 AC
        // coefficients a component. Three channels and 200 scans give 189 chains for 199 scans:
        // the first 10 chains get two and the other 179 get one.
        const int chains = channels * 63, ac = scans - 1;
        // Stopping at `ac` keeps each length at 1 or more. With fewer scans than chains, the later
        // coefficients get no scan at all.
        for (int i = 0; i < chains && i < ac; ++i) {
            const int length = ac / chains + (i < ac % chains ? 1 : 0);
            // Chains go through the components first, then to the next coefficient: with three
            // channels, chain 4 is component 1, coefficient 2.
            const int component = i % channels, k = 1 + i / channels;
            // A length of 2 gives Al = 1 with Ah = 0, then Al = 0 with Ah = 1. Each refinement
            // must name the previous Al as its Ah.
            for (int al = length - 1; al >= 0; --al)
                script.push_back({1, {component, 0, 0, 0}, k, k, al == length - 1 ? 0 : al + 1, al});
        }
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    });
}

std::string baseline_library_jpeg(const PixelImage& image, int quality) {
    return library_jpeg(image, quality, [](jpeg_compress_struct& c, int) {
        // The library would by default store the chroma of a colour image at half size both ways;
        // factors of 1 keep all components at full resolution.
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    });
}

PdfFactory::PdfFactory() : pdf_(std::make_shared<QPDF>()) { pdf_->emptyPDF(); }

// qpdf reads from the caller's memory and loads objects when they are asked for, so the bytes are
// kept in source_, which must stay unchanged as long as pdf_ is in use.
PdfFactory::PdfFactory(std::string pdf) : source_(std::move(pdf)), pdf_(std::make_shared<QPDF>()) {
    pdf_->setSuppressWarnings(true);
    pdf_->processMemoryFile("test PDF", source_.data(), source_.size());
}

QPDFObjectHandle PdfFactory::add_image(const PixelImage& image, ImageEncoding encoding, int jpeg_quality) {
    if (encoding == ImageEncoding::DCT)
        return add_jpeg(*encode_jpeg(image, jpeg_quality), image.width, image.height, is_gray(image));
    // The samples go in as they are stored, so an image that is not gray must have three a pixel
    // to agree with /DeviceRGB.
    std::string data(image.pixels.begin(), image.pixels.end());
    if (encoding == ImageEncoding::Flate)
        return add_image_stream(*deflate(data, 6), image.width, image.height, is_gray(image), "/FlateDecode");
    return add_image_stream(data, image.width, image.height, is_gray(image), "");
}

QPDFObjectHandle PdfFactory::add_jpeg(const std::string& jpeg, std::uint32_t width, std::uint32_t height, bool gray) {
    return add_image_stream(jpeg, width, height, gray, "/DCTDecode");
}

// `data` must already be encoded as `filter` says; nothing is compressed here. The size and colour
// space are written as given, without a look at the data. An empty filter leaves /Filter out,
// which marks the data as raw samples.
QPDFObjectHandle PdfFactory::add_image_stream(const std::string& data, std::uint32_t width, std::uint32_t height,
                                              bool gray, const std::string& filter) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf_.get(), data);
    // The handle shares the stream's own dictionary, so the keys set through it end up in the
    // stream.
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
    if (!filter.empty()) dict.replaceKey("/Filter", QPDFObjectHandle::newName(filter));
    return stream;
}

QPDFObjectHandle PdfFactory::add_form(const std::string& content, QPDFObjectHandle resources,
                                      std::optional<std::array<double, 6>> matrix) {
    std::string packed = *deflate(content, 6);
    QPDFObjectHandle form = QPDFObjectHandle::newStream(pdf_.get(), packed);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    // The box clips the form: what its content draws outside 0 to 1000, in the form's own units,
    // does not show.
    dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1000 1000]"));
    if (!resources.isNull()) dict.replaceKey("/Resources", resources);
    if (matrix) {
        auto& m = *matrix;
        // Four decimals are kept, so a matrix value below 0.00005 in size is written as zero.
        dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                       QPDFObjectHandle::newReal(m[0], 4), QPDFObjectHandle::newReal(m[1], 4),
                                       QPDFObjectHandle::newReal(m[2], 4), QPDFObjectHandle::newReal(m[3], 4),
                                       QPDFObjectHandle::newReal(m[4], 4), QPDFObjectHandle::newReal(m[5], 4)}));
    }
    return form;
}

QPDFObjectHandle PdfFactory::add_page(const std::string& content, const std::map<std::string, QPDFObjectHandle>& xobjects,
                                      double width, double height) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                     QPDFObjectHandle::newReal(width, 2), QPDFObjectHandle::newReal(height, 2)}));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xdict = QPDFObjectHandle::newDictionary();
    // Names are given without the slash: "Im1" here is drawn by "/Im1 Do" in the content.
    for (auto& [name, object] : xobjects) xdict.replaceKey("/" + name, object);
    resources.replaceKey("/XObject", xdict);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf_.get(), content));
    // Made indirect before it joins the page tree, so the handle returned refers to the same
    // object as the tree does, and later changes through it reach the page.
    QPDFObjectHandle indirect = pdf_->makeIndirectObject(page);
    QPDFPageDocumentHelper(*pdf_).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect;
}

QPDFObjectHandle PdfFactory::add_image_page(QPDFObjectHandle image, double drawn_width, double drawn_height) {
    // The counter belongs to the factory, so names do not repeat between its pages: Im1, Im2 and
    // so on.
    std::string name = "Im" + std::to_string(++image_counter_);
    // An image fills the unit square, so the matrix gives its size in points: 216 by 144 is drawn
    // 3 by 2 inches, half an inch from the left and bottom edges. q and Q keep the matrix from
    // reaching later content.
    std::string content = "q " + std::to_string(drawn_width) + " 0 0 " + std::to_string(drawn_height) +
                          " 36 36 cm /" + name + " Do Q\n";
    return add_page(content, {{name, image}});
}

std::string PdfFactory::bytes(const std::optional<PdfEncryption>& encryption, bool object_streams) {
    QPDFWriter writer(*pdf_);
    writer.setOutputMemory();
    // Without this the file's ID would differ from one call to the next.
    writer.setStaticID(true);
    if (object_streams) writer.setObjectStreamMode(qpdf_o_generate);
    // Must be set before write(). Both branches allow all permissions and encrypt the metadata
    // too; the last argument of the second picks AES rather than RC4.
    if (encryption) {
        if (encryption->aes256)
            writer.setR6EncryptionParameters(encryption->user_password.c_str(), encryption->owner_password.c_str(),
                                             true, true, true, true, true, true, qpdf_r3p_full, true);
        else
            writer.setR4EncryptionParametersInsecure(encryption->user_password.c_str(),
                                                     encryption->owner_password.c_str(), true, true, true, true, true,
                                                     true, qpdf_r3p_full, true, true);
    }
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void PdfFactory::save(const std::filesystem::path& path, const std::optional<PdfEncryption>& encryption,
                      bool object_streams) {
    std::ofstream(path, std::ios::binary) << bytes(encryption, object_streams);
}

void write_photo_pdf(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::optional<PdfEncryption>& encryption) {
    PdfFactory factory;
    factory.add_image_page(factory.add_image(photo_like(width, height), ImageEncoding::DCT, 95), 216, 144);
    factory.save(path, encryption);
}

void write_truncated_scan_pdf(const std::filesystem::path& path) {
    PdfFactory factory;
    factory.add_image_page(factory.add_image(gray_photo_like(850, 1100, true)), 612, 792);
    QPDFWriter writer(factory.pdf());
    writer.setOutputMemory();
    // Linearized output has a cross-reference section for the first page near its start, so some
    // of the structure survives the cut below. What goes is the last 3 percent, with the closing
    // startxref and %%EOF: 100000 bytes become 97000.
    writer.setLinearization(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<std::streamsize>(buffer->getSize() * 97 / 100));
}

// objects[i] becomes object i + 1. The trailer names object 1 as the root, so the catalog has to
// come first.
std::string handmade_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[32];
        // A table entry must be exactly 20 bytes, since readers find it by multiplying: 10 digits,
        // a space, 5 digits, a space, the letter and a two-byte line end, here a space and a
        // newline. The first object follows the 9-byte header, so its entry starts 0000000009.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// All runs share one zlib stream, so the result inflates to their contents joined together. Memory
// holds a block of about 1 MiB, or one longer unit, and the compressed output, however long a run
// is.
std::string deflate_runs(const std::vector<TextRun>& runs) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string out;
    std::vector<unsigned char> buffer(1u << 16);
    auto feed = [&](const char* data, std::size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        // A full output buffer may mean that more is waiting, so the loop goes on until zlib
        // leaves room in it and all input is taken. An empty input without a flush makes one call
        // that adds nothing.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    for (const TextRun& run : runs) {
        const std::string unit = run.unit.empty() ? std::string(1, run.fill) : run.unit;
        std::string block;
        // The block is made of whole units, so blocks laid end to end keep the pattern. With "0 "
        // three million times, the block is 1048576 bytes: five full blocks, then 757120 bytes.
        // With a count of 0 the block is empty, but `total` is 0 too, so the loop below does not
        // run.
        for (std::uint64_t n = 0; n < run.count && block.size() < (1u << 20); ++n) block += unit;
        const std::uint64_t total = run.count * unit.size();
        feed(run.prefix.data(), run.prefix.size(), Z_NO_FLUSH);
        for (std::uint64_t done = 0; done < total; done += block.size())
            feed(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - done)),
                 Z_NO_FLUSH);
        feed(run.suffix.data(), run.suffix.size(), Z_NO_FLUSH);
    }
    // Ends the stream: zlib writes what it still holds and the checksum, in as many buffers as
    // that takes.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

namespace {

// `text` with each "{length K}" replaced by lengths[K].
std::string with_lengths(std::string text, const std::vector<std::size_t>& lengths) {
    const std::string mark = "{length ";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        const std::size_t end = text.find('}', at);
        // K counts streams from 0, and stoul stops at the brace. With lengths {512}, "/Length
        // {length 0}" becomes "/Length 512"; a K with no stream throws.
        const std::string value = std::to_string(lengths.at(std::stoul(text.substr(at + mark.size()))));
        text.replace(at, end + 1 - at, value);
        at += value.size();
    }
    return text;
}

// The decoded body of an object stream whose first object is numbered
// `first`: the index of numbers and offsets, then the objects.
struct PackedBody {
    std::string index;
    // Starts with the index, followed by one run for each object.
    std::vector<TextRun> runs;
    std::string written;  // all but the fills: when it is the same, so is the body
};

PackedBody packed_body(const PackedStream& stream, std::size_t first, const std::vector<std::size_t>& lengths) {
    PackedBody body;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < stream.objects.size(); ++i) {
        TextRun run = stream.objects[i];
        run.prefix = with_lengths(run.prefix, lengths);
        // The newline keeps one object's last token apart from the next one's first. It is added
        // before the size is taken, so the next offset counts it.
        run.suffix = with_lengths(run.suffix, lengths) + (i + 1 < stream.objects.size() ? "\n" : "");
        // Offsets count from the end of the index, which /First gives, so the first is 0. Two
        // objects numbered from 5, the first 10 bytes long with its newline, give "5 0 6 10".
        body.index += std::to_string(first + i) + " " + std::to_string(offset) + " ";
        offset += run.size();
        body.written += run.prefix + '\0' + run.suffix + '\0';
        body.runs.push_back(std::move(run));
    }
    // Turns the last blank into the line end. The stream must hold at least one object, as an
    // empty index has no last character.
    body.index.back() = '\n';
    body.runs.insert(body.runs.begin(), TextRun{body.index, ' ', 0, ""});
    return body;
}

}  // namespace

std::string object_streams_pdf(const std::vector<std::string>& objects, const std::vector<PackedStream>& streams,
                               const std::string& trailer_extra, const std::map<std::size_t, XrefEntry>& entries) {
    std::vector<std::size_t> numbers;  // of each stream
    std::size_t next = objects.size() + 1;
    // The plain objects come first, then each stream followed by what it holds, then the
    // cross-reference stream. With 3 objects and streams of one and two: stream 4 holds 5, stream
    // 6 holds 7 and 8, and the cross-reference stream is 9.
    for (const PackedStream& stream : streams) {
        numbers.push_back(next);
        next += 1 + stream.objects.size();
    }
    const std::size_t xref = next;
    // A stored size kept inside another stream changes that stream's size in
    // turn: deflate again until no size moves (a stream is deflated again only
    // when what it holds changed).
    std::vector<std::size_t> lengths(streams.size(), 0);
    std::vector<PackedBody> bodies(streams.size());
    std::vector<std::string> deflated(streams.size());
    // The first round works with lengths of 0, so a second is needed to put real sizes in. The
    // limit ends the loop even if the sizes keep changing.
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        for (std::size_t k = 0; k < streams.size(); ++k) {
            PackedBody body = packed_body(streams[k], numbers[k] + 1, lengths);
            // The first round has no earlier body to compare with, so it deflates every stream.
            if (round > 0 && body.written == bodies[k].written) continue;
            deflated[k] = deflate_runs(body.runs);
            if (streams[k].deflated_twice) deflated[k] = deflate_runs({TextRun{deflated[k], ' ', 0, ""}});
            bodies[k] = std::move(body);
        }
        // Sizes are updated only after all bodies are built, so the bodies of one round use the
        // same lengths.
        for (std::size_t k = 0; k < streams.size(); ++k) {
            moved = moved || lengths[k] != deflated[k].size();
            lengths[k] = deflated[k].size();
        }
        if (!moved) break;
    }
    std::string out = "%PDF-1.5\n";
    std::vector<std::size_t> offsets(xref + 1, 0);  // by number; 0 for an object kept in a stream
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets[i + 1] = out.size();
        // Plain objects may also name a stream's stored size; they are written after the rounds,
        // with the final lengths.
        out += std::to_string(i + 1) + " 0 obj\n" + with_lengths(objects[i], lengths) + "\nendobj\n";
    }
    for (std::size_t k = 0; k < streams.size(); ++k) {
        // A given `length` is written as it stands, so it can be a reference to another object or
        // a number that differs from the stored size.
        const std::string length = streams[k].length.empty() ? std::to_string(deflated[k].size()) : streams[k].length;
        const std::string filter = streams[k].deflated_twice ? "[/FlateDecode /FlateDecode]" : "/FlateDecode";
        offsets[numbers[k]] = out.size();
        out += std::to_string(numbers[k]) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(streams[k].objects.size()) +
               " /First " + std::to_string(bodies[k].index.size()) + " /Filter " + filter + " /Length " + length + " " +
               streams[k].extra + " >>\nstream\n" + deflated[k] + "\nendstream\nendobj\n";
    }
    offsets[xref] = out.size();
    // Entries of 1 + 4 + 2 bytes: type, offset or stream number, generation or index.
    std::string table;
    auto entry = [&](int type, std::uint32_t field, std::uint16_t second) {
        table += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((field >> shift) & 0xFF);
        table += static_cast<char>(second >> 8);
        table += static_cast<char>(second & 0xFF);
    };
    // Entries must run from 0 to `xref` without a gap, as a reader finds them by position.
    // Replacements are looked up first, so a test can override any number, even 0 or the
    // cross-reference stream itself.
    for (std::size_t number = 0; number <= xref; ++number) {
        if (auto replaced = entries.find(number); replaced != entries.end()) {
            entry(replaced->second.type, replaced->second.field, replaced->second.second);
            continue;
        }
        if (number == 0) {
            entry(0, 0, 65535);
            continue;
        }
        // An object written to the file has an offset above 0, because the header comes before it.
        if (offsets[number] != 0) {
            entry(1, static_cast<std::uint32_t>(offsets[number]), 0);
            continue;
        }
        // Kept in the last stream numbered before it.
        std::size_t k = streams.size() - 1;
        while (numbers[k] > number) --k;
        // With streams 4 and 6, object 8 is in stream 6 at index 8 - 6 - 1 = 1. Objects without an
        // offset are numbered above the first stream, so the search stops at k = 0 at the latest.
        entry(2, static_cast<std::uint32_t>(numbers[k]), static_cast<std::uint16_t>(number - numbers[k] - 1));
    }
    // Object 1 is the root unless `trailer_extra` names another, which avoids a second /Root key.
    // The table is stored without a filter, so its length is 7 bytes for each number.
    out += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
           " /W [1 4 2] " + (trailer_extra.find("/Root") == std::string::npos ? "/Root 1 0 R " : "") + trailer_extra +
           " /Length " + std::to_string(table.size()) +
           " >>\nstream\n" + table +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[xref]) + "\n%%EOF\n";
    return out;
}

std::string object_stream_pdf(const std::vector<std::string>& objects, const std::string& prefix, char fill,
                              std::uint64_t count, const std::string& suffix) {
    return object_streams_pdf(objects, {PackedStream{{TextRun{prefix, fill, count, suffix}}, "", ""}});
}

// The references hold only when these are objects 1, 2 and 3, so callers put them first and append
// their own.
std::vector<std::string> one_page_objects() {
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
}

std::size_t count_pages(const std::filesystem::path& path, const std::string& password) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // A file that cannot be read, or a password that does not open it, makes qpdf throw, and the
    // exception reaches the caller.
    pdf.processFile(path.c_str(), password.c_str());
    return pdf.getAllPages().size();
}

std::vector<std::string> page_image_bytes(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> images;
    for (auto& page : pdf.getAllPages()) {
        auto largest = largest_page_image(page_images(page));
        // A page without an image adds an empty string, so an entry's index stays the page's
        // index.
        images.push_back(largest ? raw_stream_data(pdf.getObject(largest->id)) : "");
    }
    return images;
}

}  // namespace quorvel::test
