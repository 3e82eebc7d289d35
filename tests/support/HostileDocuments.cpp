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

std::string stream_object(std::size_t number, const std::string& dictionary, const std::string& data) {
    return std::to_string(number) + " 0 obj\n<< " + dictionary + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

}  // namespace

std::string xref_stream_bomb(std::uint64_t decoded) {
    std::string out = "%PDF-1.5\n";
    std::string entries = xref_entry(0, 0, 65535);
    const auto objects = one_page_objects();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        entries += xref_entry(1, static_cast<std::uint32_t>(out.size()), 0);
        out += object(i + 1, objects[i]);
    }
    const std::size_t number = objects.size() + 1;
    entries += xref_entry(1, static_cast<std::uint32_t>(out.size()), 0);
    const std::string once = deflate_runs({TextRun{entries, '\0', decoded - entries.size(), ""}});
    const std::size_t offset = out.size();
    out += stream_object(number,
                         "/Type /XRef /Size " + std::to_string(number + 1) +
                             " /W [1 4 2] /Root 1 0 R /Filter [/FlateDecode /FlateDecode]",
                         deflate_runs({TextRun{once, ' ', 0, ""}}));
    return out + "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
}

std::string encrypt_in_object_stream(std::uint64_t decoded) {
    const std::string hex32 = "<" + std::string(64, '0') + ">";
    const std::string head = "<< /Filter /Standard /V 1 /R 2 /P -4 /O " + hex32 + " /U " + hex32 + " /Padding (";
    return object_streams_pdf(one_page_objects(), {PackedStream{{TextRun{head, 'A', decoded, ") >>"}}, "", "", true}},
                              "/Encrypt 5 0 R /ID [<00> <00>]");
}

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
        number += stream.objects.size();
        extra += std::to_string(number) + " 0 R ";
        number += 1;
        packed.push_back(std::move(stream));
    }
    if (pages_inside) return object_streams_pdf({"null"}, packed, "/Root 3 0 R");
    std::vector<std::string> objects = one_page_objects();
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra [" + extra + "] >>";
    return object_streams_pdf(objects, packed);
}

}  // namespace quorvel::test
