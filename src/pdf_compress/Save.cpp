#include "Save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem.h"
#include "Filter.h"
#include "Writer.h"

namespace quorvel {

namespace fs = std::filesystem;

fs::path temporary_part_path(const fs::path& output) {
    fs::path part = output;
    part.replace_extension("pdf.part");
    return part;
}

namespace {

Result<void> write_and_check(Document& document, int fd, const fs::path& part) {
    QPDF& pdf = *document.pdf;
    Result<void> wrote;
    try {
        deflate_unfiltered_streams(pdf);
        if (auto written = write_document(pdf, fd); !written) wrote = fail(written.error().text);
    } catch (const std::exception& e) {
        wrote = fail(e.what());
    }
    if (::close(fd) != 0 && wrote) wrote = fail(os_error_text(errno));
    if (!wrote) return wrote;
    document = Document{};  // the save owns the document and lets it go before the check
    try {
        auto check = new_pdf();
        check->setAttemptRecovery(false);
        check->processFile(part.c_str());
    } catch (const std::exception& e) {
        return fail("Output validation failed: " + std::string(e.what()));
    }
    return {};
}

}  // namespace

Result<void> save_document_atomically(Document document, const fs::path& output, ExistingOutput existing) {
    if (!document.pdf) return fail("encrypted_pdf|Password required");
    const fs::path folder = output.parent_path();
    if (!folder.empty())
        if (auto made = make_directories(folder); !made) return made;
    const fs::path part = temporary_part_path(output);
    int fd = ::open(part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return fail("Cannot reserve temporary output: " + os_error_text(errno));

    auto result = write_and_check(document, fd, part);
    if (result) {
        result = existing == ExistingOutput::Replace ? rename_replacing(part, output) : rename_no_replace(part, output);
    }
    if (!result) {
        std::error_code ignored;
        fs::remove(part, ignored);
    }
    return result;
}

Result<std::uint64_t> page_count(const fs::path& path, const std::optional<std::string>& password) {
    auto document = open_document(path, password);
    if (!document) return fail(document.error());
    try {
        return static_cast<std::uint64_t>(page_count_of(*document->pdf));
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
}

}  // namespace quorvel
