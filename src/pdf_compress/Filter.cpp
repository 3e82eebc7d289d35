/*
 * Names filter chains and packs plain streams: deflate_unfiltered_streams goes through all objects
 * of the document, compresses the raw bytes with deflate and swaps them in only where that pays.
 */
#include "Filter.h"

#include <zlib.h>

#include "Object.h"

namespace quorvel {

std::optional<std::vector<std::string>> image_filters(QPDFObjectHandle stream_dict) {
    QPDFObjectHandle filter = stream_dict.getKey("/Filter");
    // A stream without a filter gives no value rather than an empty list.
    if (filter.isNull()) return std::nullopt;
    if (filter.isName()) return std::vector<std::string>{filter.getName().substr(1)};
    if (filter.isArray()) return read_name_array(filter);
    return std::nullopt;
}

std::optional<std::string> deflate(std::string_view data, int level) {
    // Worst-case size going in; compress2 overwrites it with the real length, to which the string
    // is then cut.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        return std::nullopt;
    out.resize(bound);
    return out;
}

void deflate_unfiltered_streams(QPDF& pdf) {
    for (auto& object : pdf.getAllObjects()) {
        try {
            if (!object.isStream()) continue;
            QPDFObjectHandle dict = object.getDict();
            if (dict.hasKey("/Filter")) continue;
            if (name_value(dict, "/Type") == "Metadata") continue;
            std::string data = raw_stream_data(object);
            auto packed = deflate(data, Z_BEST_COMPRESSION);
            // With 1000 bytes of data, a packed size of 981 is rejected and 980 is accepted.
            if (!packed || packed->size() + 19 >= data.size()) continue;
            object.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            // Parameters left behind would be read as those of the new Flate filter.
            dict.removeKey("/DecodeParms");
        } catch (const std::exception&) {
            // That stream stays as it was.
        }
    }
}

}  // namespace quorvel
