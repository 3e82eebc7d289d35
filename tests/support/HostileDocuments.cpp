/*
 * Builds small PDFs and JPEGs as strings that decode to, or claim, far more than they hold. The
 * PDF builders either append numbered objects to a string, or pass object bodies to
 * object_streams_pdf or handmade_pdf, which number and place them. Large bodies go to deflate_runs
 * as a prefix, a repeated unit and a suffix, and come back already deflated. Where a builder
 * writes the cross-reference data itself, it must note out.size() just before appending an object,
 * since entries and startxref are byte positions from the start of the file.
 */
#include "HostileDocuments.h"

#include <cstdio>
#include <vector>

#include "PdfFactory.h"

namespace quorvel::test {

namespace {

// Cross-reference stream entries of 1 + 4 + 2 bytes: type, offset or stream
// number, generation or index.
std::string xref_entry(int type, std::uint32_t field, std::uint16_t second) {
    std::string entry(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) entry += static_cast<char>((field >> shift) & 0xFF);
    entry += static_cast<char>(second >> 8);
    entry += static_cast<char>(second & 0xFF);
    return entry;
}

std::string object(std::size_t number, const std::string& body) {
    return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// /Length counts the data as stored, after any deflating, and leaves out the newline put before
// endstream.
std::string stream_object(std::size_t number, const std::string& dictionary, const std::string& data) {
    return std::to_string(number) + " 0 obj\n<< " + dictionary + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

}  // namespace

// Five entries of 7 bytes (object 0, the three page objects and the stream itself) take 35 bytes,
// so `decoded` must be at least 35: the subtraction below is unsigned and would wrap.
std::string xref_stream_bomb(std::uint64_t decoded) {
    std::string out = "%PDF-1.5\n";
    std::string entries = xref_entry(0, 0, 65535);
    const auto objects = one_page_objects();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        entries += xref_entry(1, static_cast<std::uint32_t>(out.size()), 0);
        out += object(i + 1, objects[i]);
    }
    const std::size_t number = objects.size() + 1;
    // The stream lists itself, so its offset has to be fixed before its content is deflated.
    entries += xref_entry(1, static_cast<std::uint32_t>(out.size()), 0);
    const std::string once = deflate_runs({TextRun{entries, '\0', decoded - entries.size(), ""}});
    const std::size_t offset = out.size();
    out += stream_object(number,
                         "/Type /XRef /Size " + std::to_string(number + 1) +
                             " /W [1 4 2] /Root 1 0 R /Filter [/FlateDecode /FlateDecode]",
                         deflate_runs({TextRun{once, ' ', 0, ""}}));
    return out + "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
}

// The page takes objects 1 to 3 and the object stream 4, so its first object, the dictionary, is
// 5. The fill sits inside the /Padding string, which makes the dictionary one object that must be
// parsed to its end.
std::string encrypt_in_object_stream(std::uint64_t decoded) {
    const std::string hex32 = "<" + std::string(64, '0') + ">";
    const std::string head = "<< /Filter /Standard /V 1 /R 2 /P -4 /O " + hex32 + " /U " + hex32 + " /Padding (";
    return object_streams_pdf(one_page_objects(), {PackedStream{{TextRun{head, 'A', decoded, ") >>"}}, "", "", true}},
                              "/Encrypt 5 0 R /ID [<00> <00>]");
}

// A reader goes from startxref to section 7, then by /Prev to section 6, whose /Length is object
// 5. Section 7 already places 5 in stream 4, so that stream has to be decoded before section 6 can
// be read. Object 5 is the number 49: seven entries of 7 bytes.
std::string xref_length_in_object_stream(std::uint64_t decoded) {
    // 1-3 the page, 4 an object stream holding 5 (the earlier section's
    // length, then blanks), 6 the earlier section, 7 the later one.
    const auto objects = one_page_objects();
    std::string out = "%PDF-1.5\n";
    std::vector<std::uint32_t> offsets(8, 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets[i + 1] = static_cast<std::uint32_t>(out.size());
        out += object(i + 1, objects[i]);
    }
    const std::size_t entry_bytes = 7;
    const std::string index = "5 0\n";
    offsets[4] = static_cast<std::uint32_t>(out.size());
    out += stream_object(4, "/Type /ObjStm /N 1 /First " + std::to_string(index.size()) + " /Filter /FlateDecode",
                         deflate_runs({TextRun{index + std::to_string(7 * entry_bytes), ' ', decoded, ""}}));
    // Reads `offsets` at the time of the call, so entries(7) needs offsets 1 to 6 set, and
    // entries(8) needs 7 as well.
    auto entries = [&](std::size_t size) {
        std::string all = xref_entry(0, 0, 65535);
        for (std::size_t n = 1; n < size; ++n)
            all += n == 5 ? xref_entry(2, 4, 0) : xref_entry(1, offsets[n], 0);
        return all;
    };
    offsets[6] = static_cast<std::uint32_t>(out.size());
    out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length 5 0 R >>\nstream\n";
    offsets[7] = 0;  // written below; the earlier section does not list it
    out += entries(7) + "\nendstream\nendobj\n";
    offsets[7] = static_cast<std::uint32_t>(out.size());
    out += stream_object(7, "/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Prev " + std::to_string(offsets[6]),
                         entries(8));
    return out + "startxref\n" + std::to_string(offsets[7]) + "\n%%EOF\n";
}

std::string many_values_in_object_streams(std::uint64_t count, const std::string& unit, int streams,
                                          bool pages_inside) {
    // Stream k holds its array as its last object; with the page tree inside,
    // the first stream (2) holds the catalog (3), the tree (4) and the page (5)
    // before it.
    const std::size_t first = pages_inside ? 2 : 4;
    std::vector<PackedStream> packed;
    std::string extra;
    std::size_t number = first;
    for (int k = 0; k < streams; ++k) {
        PackedStream stream;
        if (pages_inside && k == 0) {
            stream.objects = {TextRun{"<< /Type /Catalog /Pages 4 0 R /Extra " + std::to_string(first + 4) + " 0 R >>"},
                              TextRun{"<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
                              TextRun{"<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] >>"}};
        }
        stream.objects.push_back(TextRun{"[", ' ', count, "]", unit});
        // Here `number` goes from the stream's own number to that of its last object, the array.
        // With the page outside and two streams, stream 4 holds array 5 and stream 6 holds array
        // 7, as object_streams_pdf numbers them.
        number += stream.objects.size();
        extra += std::to_string(number) + " 0 R ";
        number += 1;
        packed.push_back(std::move(stream));
    }
    // The null object fills number 1, so that the first stream gets number 2, and /Root names the
    // packed catalog instead of object 1.
    if (pages_inside) return object_streams_pdf({"null"}, packed, "/Root 3 0 R");
    std::vector<std::string> objects = one_page_objects();
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra [" + extra + "] >>";
    return object_streams_pdf(objects, packed);
}

namespace {

// Entropy-coded bits, most significant first, with a 0x00 after every 0xFF
// byte and the last byte filled with ones.
class BitWriter {
  public:
    // A count of 0 writes nothing, which the run code with r = 0 relies on.
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 8) flush();
        }
    }
    // Padding goes through put, so a last byte that becomes 0xFF gets its 0x00 too. The buffer is
    // moved out, so call this once, at the end.
    std::string finish() {
        while (filled_ != 0) put(1, 1);
        return std::move(out_);
    }

  private:
    void flush() {
        out_ += static_cast<char>(byte_);
        if (byte_ == 0xFF) out_ += '\0';
        byte_ = 0, filled_ = 0;
    }
    std::string out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

// The length counts its own two bytes but not the marker: a body of 65 bytes gives 67.
std::string marker(std::uint8_t code, const std::string& body) {
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
           body;
}

std::string big_endian16(std::uint32_t value) {
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

}  // namespace

std::string empty_scans_jpeg(std::uint32_t width, std::uint32_t height, int components, int scans) {
    // Rounded up to whole blocks: a width of 100 gives 13. Every component has sampling 1 x 1
    // (0x11 in the frame), so this count holds for each of them.
    const std::uint64_t blocks = std::uint64_t{(width + 7) / 8} * ((height + 7) / 8);
    std::string out = "\xFF\xD8";
    out += marker(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame = "\x08" + big_endian16(height) + big_endian16(width) + static_cast<char>(components);
    for (int c = 0; c < components; ++c) frame += std::string{static_cast<char>(c + 1), '\x11', '\0'};
    out += marker(0xC2, frame);
    // DC: only "no difference", one bit. AC: the 15 end-of-band runs of 2^r
    // blocks and r more bits, four bits each.
    std::string dc = std::string(1, '\0') + '\1' + std::string(15, '\0') + '\0';
    std::string ac = std::string(1, '\x10') + std::string(3, '\0') + '\x0F' + std::string(12, '\0');
    // Fifteen codes of four bits are handed out in order from 0000 to 1110, so the code for run
    // class r is r itself. The scans below write it that way.
    for (int r = 0; r <= 14; ++r) ac += static_cast<char>(r << 4);
    out += marker(0xC4, dc + ac);

    std::string dc_scan(1, static_cast<char>(components));
    for (int c = 0; c < components; ++c) dc_scan += std::string{static_cast<char>(c + 1), '\0'};
    out += marker(0xDA, dc_scan + std::string(3, '\0'));
    BitWriter zeros;
    for (std::uint64_t i = 0; i < blocks * components; ++i) zeros.put(0, 1);
    out += zeros.finish();
    for (int scan = 1; scan < scans; ++scan) {
        // The components take turns: with three, the scans after the first cover 1, 2, 3, 1 and so
        // on.
        const char component = static_cast<char>(1 + (scan - 1) % components);
        out += marker(0xDA, std::string{'\1', component, '\0', '\1', '\x3F', '\0'});
        BitWriter runs;
        for (std::uint64_t left = blocks; left > 0;) {
            int r = 14;
            while ((std::uint64_t{1} << r) > left) --r;
            // Class r covers runs from 2^r to 2^(r+1) - 1 blocks, with r at most 14. For 40000
            // blocks the first run is 32767; the 7233 left take r = 12, written as 4 bits of 12
            // and 12 bits of 7233 - 4096 = 3137.
            const std::uint64_t run = std::min<std::uint64_t>(left, (std::uint64_t{2} << r) - 1);
            runs.put(static_cast<std::uint32_t>(r), 4);
            runs.put(static_cast<std::uint32_t>(run - (std::uint64_t{1} << r)), r);
            left -= run;
        }
        out += runs.finish();
    }
    return out + "\xFF\xD9";
}

std::string jpeg_claiming(std::uint32_t width, std::uint32_t height, std::size_t kept) {
    PixelImage noise{64, 64, PixelKind::RGB, std::vector<std::uint8_t>(64 * 64 * 3)};
    std::uint32_t state = 1;
    for (auto& sample : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    std::string jpeg = baseline_library_jpeg(noise, 90);
    // The frame header: marker, length, precision, then height and width.
    const std::size_t frame = jpeg.find("\xFF\xC0");
    // Four bytes replace four, so the segment's length stays right and the entropy-coded data does
    // not move.
    jpeg.replace(frame + 5, 4, big_endian16(height) + big_endian16(width));
    return kept ? jpeg.substr(0, kept) : jpeg;
}

std::string nested_arrays_page(std::uint64_t content, std::uint64_t junk) {
    const std::string unit = std::string(400, '[') + std::string(400, ']') + " ";
    // A unit is 801 bytes and the division rounds down: 1000000 gives 1248 copies, or 999648
    // bytes.
    const std::string data = deflate_runs({TextRun{"", ' ', content / unit.size(), "0 0 m S\n", unit}});
    std::string comments;
    for (const std::string line = "% junk " + std::string(1000, 'x') + "\n"; comments.size() < junk;) comments += line;
    auto objects = one_page_objects();
    // The comments go inside object 1, ahead of its dictionary, so handmade_pdf counts them in the
    // offsets of the objects after it.
    objects[0] = comments + objects[0];
    // An image among the resources: the content must be read for its size.
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /XObject << /Im0 5 0 R >> >> >>";
    // Pushed in this order to become objects 4 and 5, which the page refers to.
    objects.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                      "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream");
    return handmade_pdf(objects);
}

}  // namespace quorvel::test
