#pragma once
// Re-encoded images wait in a scratch file, not in memory, until the document
// is written: the writer asks for each image's bytes when it reaches its
// stream, so memory follows the largest image instead of the sum of them.
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>

#include "HeldFile.h"

namespace quorvel {

// Made with std::make_shared: the streams it fills hold it as their provider.
class ScratchImages : public QPDFObjectHandle::StreamDataProvider,
                      public std::enable_shared_from_this<ScratchImages> {
  public:
    // Gives `stream` the content `bytes` with the single filter `filter`. The
    // bytes go to the scratch file; when it cannot be made or written they
    // stay in memory, as they would without it.
    void replace(QPDFObjectHandle stream, const std::string& bytes, const std::string& filter);

    void provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) override;

  private:
    struct Place {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::shared_ptr<HeldFile> file_;
    bool unusable_ = false;
    std::map<QPDFObjGen, Place> places_;
};

}  // namespace quorvel
