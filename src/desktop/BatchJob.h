#pragma once
// The batch compression job: one at a time, up to four workers sharing the
// files through an atomic counter, a progress event when each file starts and
// ends, cancellation, and the results put back in input order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AdvancedSettings.h"
#include "FileResult.h"
#include "JobControl.h"
#include "Services.h"
#include "Shell.h"

namespace quorvel::desktop {

// The wire arguments of compress_pdfs.
struct BatchRequest {
    std::vector<std::string> paths;
    std::string outputDir;
    std::string quality;
    std::optional<AdvancedCompressionSettings> advancedSettings;
    std::optional<std::string> password;
    bool preserveEncryption = false;
    std::optional<std::map<std::string, std::string>> filePasswords;
    std::optional<std::string> inputRoot;
    bool preserveStructure = false;
};

// Everything one batch needs, shared read-only by its workers.
struct BatchJob {
    BatchRequest request;
    CancelFlag cancel;
    std::size_t total = 0;
    std::size_t workers = 1;
    Shell* shell = nullptr;
    CompressionEngine compress = compress_document;
    std::uint64_t document_memory = DOCUMENT_MEMORY_BUDGET;
};

struct IndexedResult {
    std::uint64_t index = 0;
    FileResult result;
};

inline constexpr std::string_view PROGRESS_EVENT = "compression-progress";
// How a batch whose task ended abnormally is rejected, followed by the reason.
inline constexpr std::string_view BATCH_TASK_FAILED = "The compression task failed: ";

// min(4, max(1, min(P, n))), P being 2 when the system reports no count.
std::size_t worker_count(std::optional<std::size_t> processors, std::size_t files);

// With preserveStructure and inputRoot, the input's folder below the root is
// kept under outputDir; anything that would lead elsewhere gives outputDir.
// Paths are compared and the folder built without their "." parts.
std::filesystem::path output_folder_for(const std::string& input, const BatchRequest& request);

// The input's own entry of filePasswords (an empty one included), else the
// batch-wide password.
std::optional<std::string> password_for(const std::string& input, const BatchRequest& request);

// `result` null announces the file; a result ends it.
Json serialize_compression_progress(std::uint64_t index, std::uint64_t total, const std::string& input_path,
                                    const FileResult* result);

// Answers once the whole batch has ended; refuses a second batch while one runs.
Result<std::vector<FileResult>> compress_pdfs(JobControl& jobs, Shell& shell, BatchRequest request,
                                              const Services& services);
// Sets the running batch's cancel flag; false when none runs.
bool cancel_compression(JobControl& jobs);

Result<std::vector<FileResult>> run_batch_job(const BatchJob& job);
// Fails when a worker could not be started or ended abnormally, once every
// started worker has ended.
Result<std::vector<IndexedResult>> run_batch_workers(const BatchJob& job);

}  // namespace quorvel::desktop
