#include "ScratchImages.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quorvel {

void ScratchImages::replace(QPDFObjectHandle stream, const std::string& bytes, const std::string& filter) {
    QPDFObjectHandle name = QPDFObjectHandle::newName(filter);
    if (!file_ && !unusable_) {
        auto created = create_scratch_file();
        if (created) file_ = std::move(*created);
        else unusable_ = true;
    }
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
    std::vector<char> chunk(std::min<std::uint64_t>(place->second.length, 1 << 16));
    for (std::uint64_t done = 0; done < place->second.length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), place->second.length - done));
        auto n = read_held_file(*file_, place->second.offset + done, chunk.data(), want);
        if (!n) throw std::runtime_error(n.error());
        if (*n != want) throw std::runtime_error("the scratch file lost an image");
        pipeline->write(reinterpret_cast<unsigned char*>(chunk.data()), want);
        done += want;
    }
    pipeline->finish();
}

}  // namespace quorvel
