/*
 * Saves a document by way of a temporary file that takes the output's name only after every
 * earlier step has succeeded. Both public saves run the same sequence: create the temporary file,
 * write it, check that the input was read whole, load the result again, check the memory budget,
 * then move. A failure on the way skips the remaining steps and removes the temporary file. The
 * page count reads a document and writes nothing.
 */
#include "Save.h"

#include "FileSystem.h"
#include "Filter.h"
#include "MemoryBudget.h"
#include "TemporaryFiles.h"
#include "Writer.h"

namespace quorvel {

namespace fs = std::filesystem;

fs::path temporary_part_path(const fs::path& output) {
    fs::path part = output;
    part.replace_extension("pdf.part");
    return part;
}

namespace {

struct SaveSteps {
    bool deflate_all = true;
    bool keep_document = false;
};

// Writes the document into the open temporary file and loads what was written
// from that file, whatever its name has come to mean meanwhile.
Result<void> write_and_check(Document& document, int fd, const fs::path& part, SaveSteps steps) {
    try {
        QPDF& pdf = *document.pdf;
        if (steps.deflate_all) deflate_unfiltered_streams(pdf);
        if (auto written = write_document(pdf, fd); !written) return fail(written.error().text);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // What was read of an input cut short meanwhile is not the document.
    if (auto whole = document_read_whole(document); !whole) return whole;
    // A save that owns the document lets it go before the check.
    if (!steps.keep_document) document = Document{};
    if (auto check = load_written_document(fd, part.string()); !check)
        return fail("Output validation failed: " + check.error());
    return {};
}

Result<void> save(Document& document, const fs::path& output, ExistingOutput existing, fs::perms permissions,
                  WrittenFile* written, SaveSteps steps) {
    // Tested first, so that a document still locked leaves no folder or temporary file behind.
    if (!document.pdf) return fail("encrypted_pdf|Password required");
    const fs::path folder = output.parent_path();
    if (!folder.empty())
        if (auto made = make_directories(folder); !made) return made;
    const fs::path part = temporary_part_path(output);
    auto file = create_new_file(part, permissions);
    if (!file) return fail("Cannot reserve temporary output: " + file.error());
    const TemporaryMark mark(part, file->get());
    // Recorded under the output path, not the temporary one, because that is the name the file
    // bears once moved.
    auto placed = written_file(output, file->get());

    auto result = placed ? write_and_check(document, file->get(), part, steps) : Result<void>(fail(placed.error()));
    if (result) result = memory_budget_kept();
    if (result) result = move_open_file(part, *file, output, existing == ExistingOutput::Replace);
    // The move is handed the descriptor object itself, so it is tested for still being open before
    // it is used for the removal.
    if (!result && *file) remove_open_file(part, file->get());
    // The caller's record is filled in only on success; after a failure it stays untouched.
    if (result && written) *written = std::move(*placed);
    return result;
}

}  // namespace

Result<void> save_document_atomically(Document document, const fs::path& output, ExistingOutput existing,
                                      fs::perms permissions, WrittenFile* written) {
    return save(document, output, existing, permissions, written, {});
}

// Without keep_document the caller's document is emptied once the write has succeeded, even if the
// check that follows fails.
Result<void> save_prepared_document(Document& document, bool keep_document, const fs::path& output,
                                    ExistingOutput existing, fs::perms permissions, WrittenFile* written) {
    return save(document, output, existing, permissions, written, {false, keep_document});
}

Result<std::uint64_t> page_count(const fs::path& path, const std::optional<std::string>& password) {
    auto document = open_document(path, password);
    if (!document) return fail(document.error());
    std::uint64_t pages = 0;
    try {
        pages = page_count_of(*document->pdf);
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    // Checked after counting, so that a count taken from an input cut short is not returned.
    if (auto whole = document_read_whole(*document); !whole) return fail(whole.error());
    return pages;
}

}  // namespace quorvel
