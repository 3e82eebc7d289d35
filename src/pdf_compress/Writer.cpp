#include "Writer.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <string_view>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Document.h"
#include "Encryption.h"
#include "FileSystem.h"
#include "MemoryBudget.h"

namespace quorvel {

namespace {

// The end of the writer's pipeline: bytes go to the descriptor through an
// 8 KiB buffer. The writer finishes its pipelines from destructors, so a
// refused write cannot be thrown: the first one is kept, later bytes are
// dropped, and the caller asks afterwards.
class DescriptorPipeline final : public Pipeline {
  public:
    explicit DescriptorPipeline(int fd) : Pipeline("output file", nullptr), fd_(fd) {}

    void write(unsigned char const* data, size_t len) override {
        while (len > 0 && !error_) {
            if (used_ == 0 && len >= buffer_.size()) {
                put({reinterpret_cast<const char*>(data), len});
                return;
            }
            const std::size_t n = std::min(len, buffer_.size() - used_);
            std::copy_n(data, n, buffer_.data() + used_);
            used_ += n;
            data += n;
            len -= n;
            if (used_ == buffer_.size()) finish();
        }
    }
    void finish() override {
        const std::size_t n = used_;
        used_ = 0;
        put({buffer_.data(), n});
    }
    const std::optional<std::string>& error() const { return error_; }

  private:
    void put(std::string_view bytes) {
        if (error_ || bytes.empty()) return;
        if (auto written = write_to_descriptor(fd_, bytes); !written) error_ = written.error();
    }

    int fd_;
    std::array<char, 8192> buffer_{};
    std::size_t used_ = 0;
    std::optional<std::string> error_;
};

}  // namespace

std::expected<void, WriteFailure> write_document(QPDF& pdf, int fd, const WriteOptions& options) {
    DescriptorPipeline output(fd);
    try {
        // The writer's first step reads every object of the file (it looks
        // for references to objects that do not exist). That step is taken
        // here, before the writer starts, where memory the document cannot
        // have is refused as anywhere else (the object comes out null, and the
        // work fails). The writer itself ends the program when an allocation
        // is refused inside it: it is given what it asks for, as it only holds
        // what the document holds, a stream at a time, and a budget passed
        // meanwhile fails the work afterwards. The object model takes the step
        // once per document, so further writes of one document (the parts of
        // a split) neither read nor list its objects again.
        pdf.fixDanglingReferences();
        if (auto kept = memory_budget_kept(); !kept) return std::unexpected(WriteFailure{false, kept.error()});
        const MemoryRefusalsPostponed unrefused;
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&output);
        // The writer would otherwise keep the input's encryption.
        writer.setPreserveEncryption(false);
        // Streams are compressed by our own pass; the writer must not decode
        // LZW or ASCII85 streams and write them raw.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setObjectStreamMode(qpdf_o_preserve);
        if (options.encrypt_password) configure_aes128_encryption(writer, *options.encrypt_password);
        // The same input gives the same bytes (the object model cannot do this
        // together with encryption).
        else writer.setDeterministicID(true);
        writer.write();
        output.finish();
        if (output.error()) return std::unexpected(WriteFailure{true, *output.error()});
        return {};
    } catch (const std::exception& e) {
        if (output.error()) return std::unexpected(WriteFailure{true, *output.error()});
        return std::unexpected(WriteFailure{false, e.what()});
    }
}

Result<std::shared_ptr<QPDF>> load_written_document(int fd, const std::string& description,
                                                    const std::optional<std::string>& password) {
    // A descriptor of its own, so that the object model may close it.
    int own = ::dup(fd);
    if (own < 0) return fail(os_error_text(errno));
    FILE* file = ::fdopen(own, "rb");
    if (!file) {
        const int error = errno;
        ::close(own);
        return fail(os_error_text(error));
    }
    auto pdf = new_pdf();
    try {
        if (std::fseek(file, 0, SEEK_SET) != 0) {
            const int error = errno;
            std::fclose(file);
            return fail(os_error_text(error));
        }
        pdf->setAttemptRecovery(false);
        pdf->processFile(description.c_str(), file, true, password ? password->c_str() : nullptr);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return pdf;
}

}  // namespace quorvel
