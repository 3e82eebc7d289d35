/*
 * Appends each image to one lazily created file and records its offset and length by object id, so
 * that the document writer can later pull the bytes back in pieces.
 */
#include "ScratchImages.h"

#include <qpdf/Pipeline.hh>

#include <stdexcept>

namespace quorvel {

void ScratchImages::replace(QPDFObjectHandle stream, const std::string& bytes, const std::string& filter) {
    QPDFObjectHandle name = QPDFObjectHandle::newName(filter);
    if (!file_ && !unusable_) {
        auto created = create_scratch_file();
        if (created) file_ = std::move(*created);
        else unusable_ = true;
    }
    // A failed append leaves the file in use, so the next image tries it again; a failed creation
    // is remembered and not retried.
    if (file_) {
        if (auto offset = append_to_held_file(*file_, bytes)) {
            places_[stream.getObjGen()] = {*offset, bytes.size()};
            stream.replaceStreamData(shared_from_this(), name, QPDFObjectHandle::newNull());
            return;
        }
    }
    stream.replaceStreamData(bytes, name, QPDFObjectHandle::newNull());
}

void ScratchImages::provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) {
    auto place = places_.find(id);
    if (place == places_.end()) throw std::logic_error("no stored image for object " + id.unparse(' '));
    const auto [offset, length] = place->second;
    auto read = read_held_range(*file_, offset, length, [pipeline](std::string_view piece) -> Result<void> {
        pipeline->write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        return {};
    });
    // Errors leave as exceptions because the override returns nothing; 900 bytes read of 1000
    // throws before the pipeline is finished.
    if (!read) throw std::runtime_error(read.error());
    if (*read != length) throw std::runtime_error("the scratch file lost an image");
    pipeline->finish();
}

}  // namespace quorvel
