#include "TargetSize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Document.h"
#include "FileSystem.h"
#include "MemoryBudget.h"
#include "TemporaryFiles.h"

namespace quorvel {

namespace fs = std::filesystem;

fs::path target_candidate_path(const fs::path& output, std::size_t index) {
    fs::path candidate = output;
    candidate.replace_extension("target-" + std::to_string(index) + ".part");
    return candidate;
}

namespace {

// A candidate file and the descriptor it was created with.
struct Candidate {
    fs::path path;
    FileDescriptor file;
    TemporaryMark mark;
    void remove() const { remove_open_file(path, file.get()); }
};

struct Best {
    Candidate candidate;
    CompressionStats stats;
    std::uint64_t size = 0;
};

Result<void> deliver(const Candidate& best, const fs::path& output, ExistingOutput existing) {
    if (auto kept = memory_budget_kept(); !kept) return kept;
    // A rename moves whatever the name holds now: it must still be our file.
    if (auto ours = check_names_open_file(best.path, best.file.get()); !ours) return ours;
    if (existing == ExistingOutput::Keep) return rename_no_replace(best.path, output);
    if (rename_replacing(best.path, output)) return {};
    // A rename across file systems fails; a copy does not. Like the rename,
    // the copy replaces a link at the output path, never the link's target.
    struct stat st {};
    if (::fstat(best.file.get(), &st) != 0) return fail(os_error_text(errno));
    FileDescriptor copy(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!copy) return fail(os_error_text(errno));
    if (auto copied = copy_descriptor_into(best.file.get(), copy.get()); !copied) return copied;
    if (auto closed = copy.close(); !closed) return closed;
    return remove_file(best.path);
}

// The engine on one input for every candidate: the file opened once, so that
// each candidate reads what the first did, and the document learned once.
CompressionEngine learning_engine(std::optional<Document>& opened, DocumentLessons& lessons) {
    return [&](const fs::path& input, const CompressionOutput& output, CompressionSettings settings,
               const std::atomic<bool>* cancel, const std::optional<std::string>& password,
               bool preserve_encryption) -> Result<CompressionStats> {
        Result<Document> document = opened ? reload_document(*opened) : load_document(input);
        if (!document) return fail(document.error());
        if (!opened) {
            // The open input alone, for the reloads: not the first one's objects.
            opened.emplace(*document);
            opened->pdf.reset();
        }
        return compress_loaded_document(std::move(*document), input, output, settings, cancel, password,
                                        preserve_encryption, &lessons);
    };
}

}  // namespace

Result<CompressionStats> compress_to_target(const fs::path& input, const fs::path& output, std::uint64_t target_bytes,
                                            const std::optional<std::string>& password, bool preserve_encryption,
                                            ExistingOutput existing, const CompressionEngine& engine) {
    if (target_bytes == 0) return fail("invalid_target|Target size must be greater than zero");
    if (const fs::path folder = output.parent_path(); !folder.empty())
        if (auto made = make_directories(folder); !made) return fail(made.error());
    const fs::perms permissions = output_permissions({input});
    std::optional<Document> opened;
    DocumentLessons lessons;
    const CompressionEngine run = engine ? engine : learning_engine(opened, lessons);

    std::optional<Best> best;
    auto give_up = [&](const std::string& error, const Candidate* failed) -> Result<CompressionStats> {
        if (best) best->candidate.remove();
        if (failed) failed->remove();
        return fail(error);
    };
    for (std::size_t i = 0; i < TARGET_CANDIDATES.size(); ++i) {
        Candidate candidate{target_candidate_path(output, i), {}};
        auto created = create_new_file(candidate.path, permissions);
        if (!created) return give_up("Cannot reserve temporary output: " + created.error(), nullptr);
        candidate.file = std::move(*created);
        candidate.mark = TemporaryMark(candidate.path, candidate.file.get());
        auto stats = run(input, CompressionOutput(candidate.path, candidate.file.get()), TARGET_CANDIDATES[i], nullptr,
                         password, preserve_encryption);
        if (!stats) return give_up(stats.error(), &candidate);
        auto size = size_of_descriptor(candidate.file.get());
        if (!size) return give_up(size.error(), &candidate);
        if (!best || *size < best->size) {
            if (best) best->candidate.remove();
            best = Best{std::move(candidate), *stats, *size};
            if (*size <= target_bytes) break;
        } else {
            candidate.remove();  // among equal sizes the gentler result stays
        }
    }
    if (auto delivered = deliver(best->candidate, output, existing); !delivered) {
        best->candidate.remove();
        return fail(delivered.error());
    }
    return best->stats;
}

}  // namespace quorvel
