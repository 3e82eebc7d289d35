#include "FileSource.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvel {

namespace {

constexpr const char* CUT_SHORT = "The file was cut short while it was read";

class FileSource : public InputSource {
  public:
    explicit FileSource(std::shared_ptr<SourceFile> file) : file_(std::move(file)) {}

    std::string const& getName() const override { return file_->description; }
    qpdf_offset_t tell() override { return position_; }
    void rewind() override { position_ = 0; }
    void unreadCh(char) override {
        if (position_ > 0) --position_;
    }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = 0;
        if (whence == SEEK_CUR) {
            base = position_;
        } else if (whence == SEEK_END) {
            // The end stays where it was at the open; a file that has shrunk
            // since cannot be read as it was.
            auto size = present_size(*file_->file);
            if (!size || *size < file_->file->size) failed(size ? CUT_SHORT : size.error());
            base = static_cast<qpdf_offset_t>(file_->file->size);
        }
        if (base + offset < 0)
            throw std::runtime_error("seek to " + file_->description + ", offset " + std::to_string(offset) +
                                     " (" + std::to_string(whence) + "): Invalid argument");
        position_ = base + offset;
    }

    size_t read(char* buffer, size_t length) override {
        last_offset = position_;
        const std::size_t n = copy(buffer, length);
        position_ += static_cast<qpdf_offset_t>(n);
        if (n < length) {
            if (static_cast<std::uint64_t>(position_) < file_->file->size) failed(CUT_SHORT);
            if (n == 0 && length > 0) {
                // At the end, as the object model's own file source leaves it.
                seek(0, SEEK_END);
                last_offset = position_;
            }
        }
        return n;
    }

    // Finds the next CR or LF at or after the position and leaves the
    // position after the run of CR and LF that follows it; at the end of the
    // file, returns the end.
    qpdf_offset_t findAndSkipNextEOL() override {
        char chunk[10240];
        for (;;) {
            const qpdf_offset_t start = position_;
            const std::size_t n = read(chunk, sizeof chunk);
            if (n == 0) return position_;
            const char* cr = static_cast<const char*>(std::memchr(chunk, '\r', n));
            const char* lf = static_cast<const char*>(std::memchr(chunk, '\n', n));
            const char* eol = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
            if (!eol) continue;
            const qpdf_offset_t found = start + (eol - chunk);
            position_ = found + 1;
            char c = 0;
            while (read(&c, 1) == 1) {
                if (c != '\r' && c != '\n') {
                    unreadCh(c);
                    break;
                }
            }
            return found;
        }
    }

  private:
    static constexpr std::size_t READ_AHEAD = 64 * 1024;

    [[noreturn]] void failed(const std::string& why) {
        file_->incomplete = true;
        throw QPDFExc(qpdf_e_system, file_->description, "", last_offset, why);
    }

    // Bytes from the position on, through the read-ahead window; large reads
    // (stream data) go to the file directly.
    std::size_t copy(char* buffer, std::size_t length) {
        const auto at = static_cast<std::uint64_t>(position_);
        if (at < window_start_ || at + length > window_start_ + window_size_) {
            if (length >= READ_AHEAD) return read_file(at, buffer, length);
            // Read over what the window held, never zeroed first: reads of
            // scattered objects each fill a window.
            if (!window_) window_ = std::make_unique_for_overwrite<char[]>(READ_AHEAD);
            window_size_ = 0;  // nothing stale is left when the read fails
            window_size_ = read_file(at, window_.get(), READ_AHEAD);
            window_start_ = at;
        }
        const std::uint64_t skip = at - window_start_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, window_size_ - skip));
        std::memcpy(buffer, window_.get() + skip, n);
        return n;
    }

    std::size_t read_file(std::uint64_t offset, char* buffer, std::size_t length) {
        auto n = read_held_file(*file_->file, offset, buffer, length);
        if (!n) failed(n.error());
        return *n;
    }

    std::shared_ptr<SourceFile> file_;
    qpdf_offset_t position_ = 0;
    std::unique_ptr<char[]> window_;
    std::size_t window_size_ = 0;
    std::uint64_t window_start_ = 0;
};

}  // namespace

std::shared_ptr<InputSource> file_source(std::shared_ptr<SourceFile> file) {
    return std::make_shared<FileSource>(std::move(file));
}

Result<void> whole_file_read(SourceFile& file) {
    auto size = present_size(*file.file);
    if (!size || *size < file.file->size) file.incomplete = true;
    if (file.incomplete) return fail(std::string("invalid_pdf|") + CUT_SHORT);
    return {};
}

}  // namespace quorvel
