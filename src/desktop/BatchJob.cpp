/*
 * Compresses a batch of files on several worker threads and gives back the results in input order.
 * compress_pdfs claims the single slot in JobControl, fills a BatchJob and passes it down to
 * run_batch_workers, whose workers claim files by index until none is left. The state they share
 * sits in BatchShared, where each mutex guards the field declared right after it. An error in one
 * file becomes that file's result, while an exception that escapes a worker's loop fails the whole
 * batch. Cancelling sets an atomic flag that the workers poll.
 */
#include "BatchJob.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "CompressOneFile.h"
#include "MemoryTurns.h"
#include "WorkThread.h"

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

// What all workers of one batch share.
struct BatchShared {
    explicit BatchShared(const BatchJob& batch) : job(batch) {}
    // Held by reference, so the job must outlive the workers; spawn_batch_workers joins them
    // before it returns.
    const BatchJob& job;
    ReservedOutputs reserved;
    std::atomic<std::uint64_t> next_index{0};
    MemoryTurns turns;
    std::mutex results_lock;
    std::vector<IndexedResult> results;
    std::mutex failure_lock;
    std::optional<std::string> failure;  // a worker that ended abnormally
};

// Events are best effort: a failure to deliver one changes nothing else.
void emit_progress(const BatchJob& job, std::uint64_t index, const std::string& input, const FileResult* result) {
    // Without this catch, an exception from the shell or from building the JSON would reach
    // batch_worker's handler and fail the whole batch.
    try {
        job.shell->emit(std::string(PROGRESS_EVENT), serialize_compression_progress(index, job.total, input, result));
    } catch (...) {
    }
}

void record_failure(BatchShared& shared, std::string text) {
    std::lock_guard lock(shared.failure_lock);
    // The first failure is kept and later ones are dropped, as run_batch_workers returns a single
    // error.
    if (!shared.failure) shared.failure = std::move(text);
}

FileResult compress_claimed_file(const BatchJob& job, BatchShared& shared, const std::string& input,
                                 MemoryTurns::Share& share) {
    const auto started = std::chrono::steady_clock::now();
    try {
        const BatchRequest& request = job.request;
        return compress_one_file(input, output_folder_for(input, request), request.quality, *job.cancel,
                                 shared.reserved, request.advancedSettings, password_for(input, request),
                                 request.preserveEncryption, job.compress, job.document_memory,
                                 [&] { return shared.turns.run_alone(share, *job.cancel); });
    } catch (...) {
        // Turning the exception into a result keeps the worker's loop going, so the other files
        // are still compressed.
        return failed_file_result(exception_error_text(std::current_exception()), input, 0, started);
    }
}

void batch_worker(BatchShared& shared) {
    const BatchJob& job = shared.job;
    try {
        for (;;) {
            if (job.cancel->load()) return;
            // Held back while another file runs alone for want of memory.
            MemoryTurns::Share share = shared.turns.share(*job.cancel);
            const std::uint64_t index = shared.next_index.fetch_add(1);
            // Each worker gets a different index, and one at or past the total ends its loop: with
            // 3 files and 2 workers, 0 to 2 are files while 3 and 4 stop the workers. The flag is
            // read again because it may have been set during the wait for a share; an index
            // dropped here gets neither events nor a result.
            if (index >= job.total || job.cancel->load()) return;
            const std::string& input = job.request.paths[index];
            emit_progress(job, index, input, nullptr);
            FileResult result = compress_claimed_file(job, shared, input, share);
            emit_progress(job, index, input, &result);
            std::lock_guard lock(shared.results_lock);
            // Files finish in no fixed order, so the index is stored along with the result for the
            // later sort.
            shared.results.push_back({index, std::move(result)});
        }
    } catch (...) {
        // Ends this worker alone. The others go on claiming files, but their results are discarded
        // once the failure is seen.
        record_failure(shared, std::string(BATCH_TASK_FAILED) + exception_error_text(std::current_exception()));
    }
}

// Starts the workers together and waits for every one that started.
void spawn_batch_workers(BatchShared& shared, std::size_t count) {
    std::vector<WorkThread> threads;
    // Reserved up front so that push_back need not reallocate while started threads already use
    // `shared`.
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // With a stack that has room for the deepest walk a document may ask.
        if (auto started = WorkThread::start([&shared] { batch_worker(shared); }))
            threads.push_back(std::move(*started));
        else
            record_failure(shared, std::string(BATCH_TASK_FAILED) + "could not start a worker: " + started.error());
    }
    // The workers refer to `shared`, which lives in the caller's frame, so none may run past this
    // point.
    for (auto& thread : threads) thread.join();
}

// Components without "." parts and the empty ones that repeated or trailing
// separators leave.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    // Both "a/./b/" and "a//b" give a, b. A ".." is kept, for output_folder_for to judge.
    for (const auto& part : path)
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

}  // namespace

std::size_t worker_count(std::optional<std::size_t> processors, std::size_t files) {
    const std::size_t reported = processors.value_or(2);
    // 8 processors with 3 files give 3, 16 with 10 give 4, and a reported 0 is raised to 1.
    return std::min<std::size_t>(4, std::max<std::size_t>(1, std::min(reported, files)));
}

fs::path output_folder_for(const std::string& input, const BatchRequest& request) {
    const fs::path output_dir = without_dot_parts(request.outputDir);
    if (!request.preserveStructure || !request.inputRoot || request.inputRoot->empty()) return output_dir;
    const fs::path root(*request.inputRoot);
    const fs::path parent = fs::path(input).parent_path();
    // A bare file name has no parent to compare, and a relative path cannot be matched against an
    // absolute one.
    if (parent.empty() || root.is_absolute() != parent.is_absolute()) return output_dir;
    const auto root_parts = components(root);
    const auto parent_parts = components(parent);
    // Whole components are compared, so the root /in/a does not match /in/ab. The sizes are
    // checked first because std::equal reads as many parts of the parent as the root has.
    if (root_parts.size() > parent_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), parent_parts.begin()))
        return output_dir;
    fs::path folder = output_dir;
    // With root /in, input /in/a/b/x.pdf and output /out, the parts left over are a and b, giving
    // /out/a/b. An input directly in the root gives /out.
    for (auto part = parent_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()); part != parent_parts.end();
         ++part) {
        // A ".." below the root would climb out of the output folder.
        if (*part == "..") return output_dir;
        folder /= *part;
    }
    return folder;
}

std::optional<std::string> password_for(const std::string& input, const BatchRequest& request) {
    if (request.filePasswords) {
        // The lookup is by exact text, so another spelling of the same path falls back to the
        // batch-wide password.
        auto entry = request.filePasswords->find(input);
        if (entry != request.filePasswords->end()) return entry->second;
    }
    return request.password;
}

Json serialize_compression_progress(std::uint64_t index, std::uint64_t total, const std::string& input_path,
                                    const FileResult* result) {
    Json json = Json::object();
    json["index"] = index;
    json["total"] = total;
    json["inputPath"] = input_path;
    json["result"] = result ? serialize_file_result(*result) : Json(nullptr);
    return json;
}

Result<std::vector<IndexedResult>> run_batch_workers(const BatchJob& job) {
    BatchShared shared(job);
    shared.results.reserve(job.total);
    spawn_batch_workers(shared, std::max<std::size_t>(1, std::min(job.workers, job.total)));
    // Read without the lock, as the workers have been joined. One failure rejects the batch,
    // finished files included.
    if (shared.failure) return fail(*shared.failure);
    std::sort(shared.results.begin(), shared.results.end(),
              [](const IndexedResult& a, const IndexedResult& b) { return a.index < b.index; });
    return std::move(shared.results);
}

Result<std::vector<FileResult>> run_batch_job(const BatchJob& job) {
    auto indexed = run_batch_workers(job);
    if (!indexed) return fail(indexed.error());
    std::vector<FileResult> results;
    results.reserve(indexed->size());
    for (auto& entry : *indexed) results.push_back(std::move(entry.result));
    return results;
}

Result<std::vector<FileResult>> compress_pdfs(JobControl& jobs, Shell& shell, BatchRequest request,
                                              const Services& services) {
    // Answered before the slot is looked at, so an empty request succeeds even while another batch
    // runs.
    if (request.paths.empty()) return std::vector<FileResult>{};
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        // The slot is tested and filled under one lock, so two calls cannot both find it free. The
        // lock ends with this block because cancel_compression needs it while the batch runs.
        auto active = jobs.active.lock();
        if (!active) return fail("Compression state is unavailable");
        if (**active) return fail("A compression job is already running");
        **active = flag;
    }
    // Whatever happens below, only this batch's own flag is taken out again,
    // compared by identity.
    struct Unregister {
        JobControl& jobs;
        const CancelFlag& flag;
        // Runs on every way out below. It is set up after the slot is taken, so a refused call
        // never clears the running batch's flag.
        ~Unregister() {
            if (auto active = jobs.active.lock(); active && **active == flag) (*active)->reset();
        }
    } unregister{jobs, flag};

    try {
        BatchJob job;
        job.total = request.paths.size();
        job.workers = worker_count(services.processors(), job.total);
        // Moved only after the path count has been taken from it.
        job.request = std::move(request);
        job.cancel = flag;
        job.shell = &shell;
        job.compress = services.compress;
        job.document_memory = services.document_memory;
        return run_batch_job(job);
    } catch (...) {
        return fail(std::string(BATCH_TASK_FAILED) + exception_error_text(std::current_exception()));
    }
}

bool cancel_compression(JobControl& jobs) {
    auto active = jobs.active.lock();
    // Returns without waiting: the workers see the flag at their next check, and the batch still
    // answers through compress_pdfs.
    if (!active || !**active) return false;
    (**active)->store(true);
    return true;
}

}  // namespace quorvel::desktop
