#include "TargetSize.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem.h"

namespace quorvel {

namespace fs = std::filesystem;

fs::path target_candidate_path(const fs::path& output, std::size_t index) {
    fs::path candidate = output;
    candidate.replace_extension("target-" + std::to_string(index) + ".part");
    return candidate;
}

namespace {

Result<void> reserve(const fs::path& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return fail("Cannot reserve temporary output: " + os_error_text(errno));
    ::close(fd);
    return {};
}

struct Best {
    fs::path path;
    CompressionStats stats;
    std::uint64_t size = 0;
};

Result<void> deliver(const fs::path& from, const fs::path& output, ExistingOutput existing) {
    if (existing == ExistingOutput::Keep) return rename_no_replace(from, output);
    if (rename_replacing(from, output)) return {};
    // A rename across file systems fails; a copy does not.
    if (auto copied = copy_file_over(from, output); !copied) return copied;
    return remove_file(from);
}

}  // namespace

Result<CompressionStats> compress_to_target(const fs::path& input, const fs::path& output, std::uint64_t target_bytes,
                                            const std::optional<std::string>& password, bool preserve_encryption,
                                            ExistingOutput existing) {
    if (target_bytes == 0) return fail("invalid_target|Target size must be greater than zero");
    if (const fs::path folder = output.parent_path(); !folder.empty())
        if (auto made = make_directories(folder); !made) return fail(made.error());

    std::optional<Best> best;
    auto give_up = [&](const std::string& error, const std::optional<fs::path>& failed) -> Result<CompressionStats> {
        if (best) (void)remove_file(best->path);
        if (failed) (void)remove_file(*failed);
        return fail(error);
    };
    for (std::size_t i = 0; i < TARGET_CANDIDATES.size(); ++i) {
        const fs::path candidate = target_candidate_path(output, i);
        if (auto reserved = reserve(candidate); !reserved) return give_up(reserved.error(), std::nullopt);
        auto stats = compress_document(input, candidate, TARGET_CANDIDATES[i], nullptr, password, preserve_encryption);
        if (!stats) return give_up(stats.error(), candidate);
        auto size = size_of_file(candidate);
        if (!size) return give_up(size.error(), candidate);
        if (!best || *size < best->size) {
            if (best) (void)remove_file(best->path);
            best = Best{candidate, *stats, *size};
            if (*size <= target_bytes) break;
        } else {
            (void)remove_file(candidate);  // among equal sizes the gentler result stays
        }
    }
    if (auto delivered = deliver(best->path, output, existing); !delivered) {
        (void)remove_file(best->path);
        return fail(delivered.error());
    }
    return best->stats;
}

}  // namespace quorvel
