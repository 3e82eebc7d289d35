/*
 * Sends batches of generated PDFs through the `compress_pdfs` command, with a fake shell
 * collecting the progress events, and checks the rules for workers, output folders and passwords
 * directly. Calls that share one JobControl see the same running job, which is how a second batch
 * is refused and a cancel reaches the first. Services replaces the engine, the processor count or
 * the memory allowance, so that a test can force an interleaving or a shortage. Tests that lower
 * the process-wide memory ceiling restore it before their first assertion that could return early.
 */
#include "BatchJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "DeepDocuments.h"
#include "Document.h"
#include "FakeShell.h"
#include "FileSystem.h"
#include "HostileDocuments.h"
#include "Memory.h"
#include "MemoryBudget.h"
#include "PageTree.h"
#include "PdfFactory.h"
#include "TestFolder.h"
#include "ThreadStack.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
using namespace quorvel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts from a complete, valid set of arguments; a key in `extra` replaces the default or is
// added, so a test states only what differs.
Json batch_args(const std::vector<std::string>& paths, const fs::path& output_dir, Json extra = Json::object()) {
    Json args = {{"paths", paths},
                 {"outputDir", output_dir.string()},
                 {"quality", "balanced"},
                 {"advancedSettings", nullptr},
                 {"preserveEncryption", false},
                 {"preserveStructure", false}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
}

// Bounds the wait, so that a stuck batch shows up as a failure and an error reply. A future gives
// its value once, so call this a single time for each batch.
Reply wait(std::future<Reply>& future) {
    if (future.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "no reply";
        return std::unexpected(Json("timeout"));
    }
    return future.get();
}

// Holds every file in the engine until released, then runs the real engine.
struct Gate {
    // Guards `open`, which the test's thread sets while the workers wait for it.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set, so files that arrive after the release pass straight through.
    bool open = false;
    void release() {
        // The flag changes under the lock, so a worker cannot test it, miss the notification and
        // then sleep for good.
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    CompressionEngine engine() {
        // The engine keeps a pointer to this Gate, which must therefore outlive the batch that
        // uses it.
        return [this](auto&&... args) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return open; });
            // Unlocked before the real work, as otherwise the workers would compress one file at a
            // time.
            lock.unlock();
            return compress_document(args...);
        };
    }
};

// `count` small PDFs named f0.pdf, f1.pdf, ...
std::vector<std::string> small_pdfs(const TestFolder& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".pdf")).string());
        write_photo_pdf(paths.back(), 200, 100);
    }
    return paths;
}

// The most the process held at once since `reset_resident_peak`, as the
// system keeps it.
std::uint64_t resident_peak() {
    std::ifstream status("/proc/self/status");
    // The line reads like `VmHWM: 2048 kB`: dropping the 6 characters of the label leaves the
    // number, stoull skips the blanks and stops at the unit, and the shift turns 2048 KiB into
    // 2097152 bytes. Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) << 10;
    return 0;
}

// On Linux, writing 5 here brings the recorded peak down to what is resident now; otherwise the
// peak of an earlier test would be measured again.
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Makes a batch believe in a machine of `count` processors, so the number of workers does not
// depend on where the tests run.
Services with_processors(std::size_t count) {
    Services services;
    services.processors = [count] { return std::optional<std::size_t>(count); };
    return services;
}

// Each index announced once with a null result, then ended once with its result.
void expect_paired_events(const std::vector<Event>& events, std::size_t total) {
    // Holds how many events an index has had: 0 is unseen, 1 announced, 2 ended. The
    // post-increments below compare the old value and move on in one step, so a repeated or
    // reversed event fails at once.
    std::map<std::uint64_t, int> state;
    for (const auto& event : events) {
        ASSERT_EQ(event.name, "compression-progress");
        std::vector<std::string> keys;
        for (const auto& [key, value] : event.payload.items()) keys.push_back(key);
        // The expected order is not alphabetical, so the payload has to keep its keys in the order
        // they were inserted.
        EXPECT_EQ(keys, (std::vector<std::string>{"index", "total", "inputPath", "result"}));
        // This is the number of files asked for, which may exceed the indexes seen: the cancel
        // test expects 10 here with events for two files.
        EXPECT_EQ(event.payload["total"], total);
        auto index = event.payload["index"].get<std::uint64_t>();
        if (event.payload["result"].is_null()) {
            EXPECT_EQ(state[index]++, 0) << "announced twice: " << index;
        } else {
            EXPECT_EQ(state[index]++, 1) << "ended before announced: " << index;
            EXPECT_EQ(event.payload["result"]["inputPath"], event.payload["inputPath"]);
        }
    }
    for (auto& [index, seen] : state) EXPECT_EQ(seen, 2) << index;
}

}  // namespace

TEST(BatchJob, WorkerCount) {
    // There are no more workers than files, and no more than 4 even for 64 files on 64 processors.
    // An unknown processor count gives 2 for ten files, and a count of 0 still gives one worker.
    struct Case {
        std::optional<std::size_t> processors;
        std::size_t files;
        std::size_t workers;
    } cases[] = {{8, 1, 1}, {8, 10, 4}, {8, 3, 3}, {1, 10, 1}, {std::nullopt, 10, 2}, {0, 10, 1}, {64, 64, 4}};
    for (const auto& c : cases) EXPECT_EQ(worker_count(c.processors, c.files), c.workers) << c.files;
}

TEST(BatchJob, OutputFolderKeepsStructureOnlyInsideTheRoot) {
    // The root is matched by whole path parts, not as a text prefix: `/inner` is not inside `/in`.
    // An input that is not below the root goes straight into the output folder, as it does when
    // the structure is not preserved or no root is given.
    struct Case {
        std::string input;
        std::optional<std::string> root;
        bool preserve;
        std::string folder;
    } cases[] = {
        {"/in/a/b/x.pdf", "/in", true, "/out/a/b"},
        {"/in/a/b/x.pdf", "/in/", true, "/out/a/b"},
        {"/in/x.pdf", "/in", true, "/out"},
        {"/other/x.pdf", "/in", true, "/out"},
        {"/inner/x.pdf", "/in", true, "/out"},
        {"/in/a/x.pdf", "/in", false, "/out"},
        {"/in/a/x.pdf", std::nullopt, true, "/out"},
        {"x.pdf", "/in", true, "/out"},
        // Never outside the output folder.
        {"/in/../../etc/x.pdf", "/in", true, "/out"},
        {"/in/a/../../x.pdf", "/in", true, "/out"},
        {"/in/a/x.pdf", "", true, "/out"},
        {"in/a/x.pdf", "/in", true, "/out"},
        {"/in/a/x.pdf", "in", true, "/out"},
        {"in/a/x.pdf", "in", true, "/out/a"},
        // "." parts name no folder of their own.
        {"/in/./a/./b/x.pdf", "/in", true, "/out/a/b"},
        {"/in/a/b/x.pdf", "/in/./", true, "/out/a/b"},
        {"/in/./x.pdf", "/in", true, "/out"},
        {"./in/a/x.pdf", "in", true, "/out/a"},
        {"a/x.pdf", ".", true, "/out/a"},
    };
    for (const auto& c : cases) {
        BatchRequest request;
        request.outputDir = "/out";
        request.inputRoot = c.root;
        request.preserveStructure = c.preserve;
        EXPECT_EQ(output_folder_for(c.input, request), fs::path(c.folder)) << c.input << " in " << c.root.value_or("-");
    }
}

TEST(BatchJob, PasswordOfAFile) {
    BatchRequest request;
    request.password = "batch";
    // An entry of a file's own wins over the batch password even when it is empty, so /b.pdf gets
    // an empty password and not `batch`.
    request.filePasswords = std::map<std::string, std::string>{{"/a.pdf", "own"}, {"/b.pdf", ""}};
    EXPECT_EQ(password_for("/a.pdf", request), "own");
    EXPECT_EQ(password_for("/b.pdf", request), "");
    // The lookup uses the path exactly as written: another case or a doubled slash misses the
    // entry and falls back to the batch password.
    EXPECT_EQ(password_for("/A.pdf", request), "batch");
    EXPECT_EQ(password_for("//a.pdf", request), "batch");
    request.filePasswords.reset();
    request.password.reset();
    EXPECT_EQ(password_for("/a.pdf", request), std::nullopt);
}

TEST(BatchJob, MixedBatchAnswersInInputOrder) {
    TestFolder dir;
    const PdfEncryption lock{"secret", "owner"};
    write_photo_pdf(dir / "good.pdf", 600, 400);
    write_photo_pdf(dir / "locked.pdf", 600, 400, lock);
    write_photo_pdf(dir / "nopass.pdf", 600, 400, lock);
    write_photo_pdf(dir / "wrong.pdf", 600, 400, lock);
    write_photo_pdf(dir / "stale.pdf", 600, 400);
    write_text(dir / "notes.txt", "not a pdf");
    fs::create_directories(dir / "out");
    // A finished file under the wanted name is no error, only a reason to take the next number.
    write_text(dir / "out" / "good-compressed.pdf", "taken");
    // A leftover partial file, by contrast, makes the reservation fail: stale.pdf ends in an
    // error, and the leftover keeps its content.
    write_text(dir / "out" / "stale-compressed.pdf.part", "stale");
    const std::vector<std::string> paths = {
        (dir / "good.pdf").string(),   (dir / "notes.txt").string(), (dir / "locked.pdf").string(),
        (dir / "nopass.pdf").string(), (dir / "wrong.pdf").string(), (dir / "stale.pdf").string(),
        (dir / "good.pdf").string()};
    // locked.pdf has its right password and nopass.pdf an empty one of its own. wrong.pdf has no
    // entry, so it gets the batch password, which does not open it; hence the different error
    // codes. The unknown key must be ignored.
    Json extra = {{"password", "batch-wide"},
                  {"filePasswords", {{paths[2], "secret"}, {paths[3], ""}}},
                  {"unknownKey", 42}};

    FakeShell shell;
    JobControl jobs;
    auto future = send(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out", extra), with_processors(8));
    auto reply = wait(future);
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), paths.size());

    // The text is the error code for a failure and the output's file name for a success; an empty
    // text marks good.pdf, whose two outputs are checked together below.
    struct Expected {
        bool success;
        std::string code_or_name;
    } expected[] = {{true, ""},
                    {false, "invalid_pdf"},
                    {true, "locked-compressed.pdf"},
                    {false, "encrypted_pdf"},
                    {false, "wrong_password"},
                    {false, "processing_error"},
                    {true, ""}};
    std::set<std::string> good_outputs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Json& result = (*reply)[i];
        EXPECT_EQ(result["inputPath"], paths[i]);
        EXPECT_EQ(result["success"], expected[i].success) << i << ": " << result.dump();
        if (!expected[i].success) {
            EXPECT_EQ(result["errorCode"], expected[i].code_or_name) << i;
        } else if (!expected[i].code_or_name.empty()) {
            EXPECT_EQ(fs::path(result["outputPath"].get<std::string>()).filename(), expected[i].code_or_name);
        }
        // Which of the two runs gets -2 and which -3 depends on the order the workers reach them,
        // so the names are compared as a set.
        if (i == 0 || i == 6) good_outputs.insert(fs::path(result["outputPath"].get<std::string>()).filename());
    }
    // The same input twice gets two outputs, both past the name already on disk.
    EXPECT_EQ(good_outputs, (std::set<std::string>{"good-compressed-2.pdf", "good-compressed-3.pdf"}));
    EXPECT_EQ((*reply)[5]["error"].get<std::string>().rfind("Cannot reserve temporary output: ", 0), 0u);
    EXPECT_EQ(read_bytes(dir / "out" / "stale-compressed.pdf.part"), "stale");
    EXPECT_EQ(read_bytes(dir / "out" / "good-compressed.pdf"), "taken");
    EXPECT_FALSE(fs::exists(dir / "out" / "nopass-compressed.pdf.part"));
    EXPECT_FALSE(fs::exists(dir / "out" / "wrong-compressed.pdf.part"));
    // Kept encrypted only on request: this batch writes it out readable.
    auto opened = load_document((*reply)[2]["outputPath"].get<std::string>());
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->encrypted);

    auto events = shell.events();
    EXPECT_EQ(events.size(), 2 * paths.size());
    expect_paired_events(events, paths.size());
    // By the time the reply arrives the job is over, so there is nothing left to cancel.
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(false)));
}

TEST(BatchJob, PreservedStructureEndToEnd) {
    TestFolder dir;
    fs::create_directories(dir / "in" / "a" / "b");
    write_photo_pdf(dir / "in" / "a" / "b" / "x.pdf", 200, 100);
    write_photo_pdf(dir / "in" / "y.pdf", 200, 100);
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "compress_pdfs",
                      batch_args({(dir / "in" / "a" / "b" / "x.pdf").string(), (dir / "in" / "y.pdf").string()},
                                 dir / "out", {{"inputRoot", (dir / "in").string()}, {"preserveStructure", true}}));
    ASSERT_TRUE(reply) << error_of(reply);
    // The folders between the input root and the file are repeated below the output folder and
    // made on the way, since `out` does not exist before the batch.
    EXPECT_EQ((*reply)[0]["outputPath"], (dir / "out" / "a" / "b" / "x-compressed.pdf").string());
    EXPECT_EQ((*reply)[1]["outputPath"], (dir / "out" / "y-compressed.pdf").string());
}

TEST(BatchJob, DotPartsLeadToTheSameOutputs) {
    TestFolder dir;
    fs::create_directories(dir / "in" / "a" / "b");
    write_photo_pdf(dir / "in" / "y.pdf", 200, 100);
    write_photo_pdf(dir / "in" / "a" / "b" / "x.pdf", 200, 100);
    // The first two paths differ as text but name one file, and both lead to the same output name.
    // The workers must still reserve two different outputs, whichever comes first.
    const std::vector<std::string> paths = {(dir / "in" / "y.pdf").string(), (dir / "in" / "." / "y.pdf").string(),
                                            (dir / "in" / "a" / "." / "b" / "x.pdf").string()};
    FakeShell shell;
    JobControl jobs;
    auto future = send(shell, jobs, "compress_pdfs",
                       batch_args(paths, dir / "out" / ".", {{"inputRoot", (dir / "in").string()}, {"preserveStructure", true}}),
                       with_processors(4));
    auto reply = wait(future);
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), 3u);
    std::set<std::string> outputs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ((*reply)[i]["success"], true) << (*reply)[i].dump();
        EXPECT_EQ((*reply)[i]["inputPath"], paths[i]);
        // Only a success is sure to carry an output path here, so a failure is reported by the
        // check above and left out of the set.
        if ((*reply)[i]["success"] == true) outputs.insert((*reply)[i]["outputPath"].get<std::string>());
    }
    EXPECT_EQ(outputs, (std::set<std::string>{(dir / "out" / "y-compressed.pdf").string(),
                                              (dir / "out" / "y-compressed-2.pdf").string(),
                                              (dir / "out" / "a" / "b" / "x-compressed.pdf").string()}));
}

TEST(BatchJob, CancelMidBatch) {
    TestFolder dir;
    const auto paths = small_pdfs(dir, 10);
    FakeShell shell;
    JobControl jobs;
    Gate gate;
    Services services = with_processors(2);
    services.compress = gate.engine();
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(false)));
    auto future = send(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    // Two announcements mean that both workers have taken a file, and the closed gate lets neither
    // finish. The cancel thus arrives with exactly two files begun.
    ASSERT_TRUE(shell.wait_for_events(2));
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(true)));
    // A repeated cancel still answers true, because the job stays active until its workers are
    // done.
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(true)));
    gate.release();
    auto reply = wait(future);
    ASSERT_TRUE(reply) << error_of(reply);
    // The reply covers only files that were begun: the other eight have neither a result nor an
    // event.
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0]["inputPath"], paths[0]);
    EXPECT_EQ((*reply)[1]["inputPath"], paths[1]);
    // Stopped by the engine in mid-work, or by the driver before or after it.
    for (const auto& result : *reply) {
        EXPECT_EQ(result["success"], false);
        EXPECT_TRUE(result["errorCode"] == "cancelled" ||
                    (result["errorCode"] == "processing_error" && result["error"] == "Compression cancelled"))
            << result.dump();
    }
    auto events = shell.events();
    EXPECT_EQ(events.size(), 4u);
    for (const auto& event : events) EXPECT_LT(event.payload["index"].get<int>(), 2);
    expect_paired_events(events, 10);
    // Depending on how far the two files got, the output folder was never made or was left empty;
    // both are right.
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(false)));
}

TEST(BatchJob, OneBatchAtATime) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 200, 100);
    const std::vector<std::string> paths = {(dir / "a.pdf").string()};
    FakeShell shell;
    JobControl jobs;
    Gate gate;
    Services services;
    services.compress = gate.engine();
    auto first = send(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    // The first event proves that the batch is active before the second one is sent; without this
    // wait the two could race for the job.
    ASSERT_TRUE(shell.wait_for_events(1));
    EXPECT_EQ(error_of(call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out2"))),
              "A compression job is already running");
    // An empty batch has nothing to start, so it gets its empty answer even while another job is
    // running.
    EXPECT_EQ(call(shell, jobs, "compress_pdfs", batch_args({}, dir / "out3")), Reply(Json::array()));
    gate.release();
    auto reply = wait(first);
    ASSERT_TRUE(reply && reply->size() == 1);
    EXPECT_EQ((*reply)[0]["success"], true);
    // Both events belong to the first batch's single file, so the refused and the empty batch sent
    // none.
    EXPECT_EQ(shell.events().size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "out2"));

    auto again = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"));
    ASSERT_TRUE(again) << error_of(again);
    // The job is free again after the reply, and the first run's output now occupies the plain
    // name, which moves this one to -2.
    EXPECT_EQ((*again)[0]["outputPath"], (dir / "out" / "a-compressed-2.pdf").string());
}

TEST(BatchJob, UnusableStateRefusesBatchesAndCancels) {
    TestFolder dir;
    JobControl jobs;
    try {
        // The exception leaves the block while the guard is held, and the unwinding marks the
        // state as unusable for later callers.
        auto held = jobs.active.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    FakeShell shell;
    // a.pdf was never written, so this message also shows that the state is checked before the
    // inputs.
    EXPECT_EQ(error_of(call(shell, jobs, "compress_pdfs", batch_args({(dir / "a.pdf").string()}, dir / "out"))),
              "Compression state is unavailable");
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(false)));
    EXPECT_TRUE(shell.events().empty());
}

TEST(BatchJob, AFailureInsideAWorkerStaysWithItsFile) {
    TestFolder dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.pdf", "boom.pdf", "c.pdf", "oom.pdf"}) {
        paths.push_back((dir / name).string());
        write_photo_pdf(paths.back(), 200, 100);
    }
    FakeShell shell;
    JobControl jobs;
    Services services = with_processors(2);
    // Faults are thrown from inside the engine for two names, while the other files run the real
    // one. The batch has to turn each exception into a result of its file.
    services.compress = [](const fs::path& in, const CompressionOutput& out, CompressionSettings settings,
                           const std::atomic<bool>* cancel, const std::optional<std::string>& password,
                           bool preserve) -> Result<CompressionStats> {
        if (in.filename() == "boom.pdf") throw std::logic_error("library fault");
        if (in.filename() == "oom.pdf") throw std::bad_alloc();
        return compress_document(in, out, settings, cancel, password, preserve);
    };
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), 4u);
    EXPECT_EQ((*reply)[0]["success"], true);
    EXPECT_EQ((*reply)[1]["errorCode"], "processing_error");
    // The text of an ordinary exception becomes the error message, whereas a failed allocation
    // gets a code of its own.
    EXPECT_EQ((*reply)[1]["error"], "library fault");
    EXPECT_EQ((*reply)[2]["success"], true);
    EXPECT_EQ((*reply)[3]["errorCode"], "out_of_memory");
    // Four files with two events each: a file whose engine threw is still reported as ended.
    EXPECT_EQ(shell.events().size(), 8u);
    EXPECT_FALSE(fs::exists(dir / "out" / "boom-compressed.pdf.part"));
    EXPECT_FALSE(fs::exists(dir / "out" / "oom-compressed.pdf.part"));
}

TEST(BatchJob, OneProcessorTakesTheFilesInTurn) {
    TestFolder dir;
    const auto paths = small_pdfs(dir, 3);
    FakeShell shell;
    JobControl jobs;
    ASSERT_TRUE(call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), with_processors(1)));
    auto events = shell.events();
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A single worker gives a strict sequence of indexes 0, 0, 1, 1, 2, 2, where even
        // positions announce a file and odd ones end it.
        EXPECT_EQ(events[i].payload["index"], i / 2);
        EXPECT_EQ(events[i].payload["result"].is_null(), i % 2 == 0);
    }
}

TEST(BatchJob, EventsThatCannotBeDeliveredChangeNothing) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 200, 100);
    FakeShell shell;
    // Progress events only inform the user, so a shell that cannot take them must not affect the
    // outcome of a file.
    shell.emit_fails = true;
    JobControl jobs;
    auto reply = call(shell, jobs, "compress_pdfs", batch_args({(dir / "a.pdf").string()}, dir / "out"));
    ASSERT_TRUE(reply) << error_of(reply);
    EXPECT_EQ((*reply)[0]["success"], true);
}

TEST(BatchJob, ArgumentFailuresStartNothing) {
    TestFolder dir;
    FakeShell shell;
    JobControl jobs;
    // Each row spoils one key of an otherwise valid set, so the error can only come from that key.
    // The output folder's text is given with its length of 5, as the constructor would otherwise
    // stop at the embedded zero byte and yield a valid `out`.
    struct Case {
        Json extra;
        std::string key;
    } cases[] = {
        {{{"paths", {"a.pdf", 1}}}, "paths"},
        {{{"advancedSettings", "balanced"}}, "advancedSettings"},
        {{{"advancedSettings", {150, 70, true}}}, "advancedSettings"},
        {{{"preserveStructure", nullptr}}, "preserveStructure"},
        {{{"filePasswords", {{"a.pdf", 5}}}}, "filePasswords"},
        {{{"inputRoot", 7}}, "inputRoot"},
        {{{"outputDir", std::string("out\0x", 5)}}, "outputDir"},
    };
    for (const auto& c : cases) {
        auto reply = call(shell, jobs, "compress_pdfs", batch_args({(dir / "a.pdf").string()}, dir / "out", c.extra));
        EXPECT_NE(error_of(reply).find("`" + c.key + "` of command `compress_pdfs`"), std::string::npos)
            << error_of(reply);
    }
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(fs::exists(dir / "out"));
    // A refused call must not leave the job marked as active.
    EXPECT_EQ(call(shell, jobs, "cancel_compression"), Reply(Json(false)));
}

// A file whose work passes its memory budget fails with out_of_memory, leaves
// no part behind, and the worker goes on with the next file.
TEST(BatchJob, AFileOverItsMemoryBudgetFailsAndTheNextGoesOn) {
    TestFolder dir;
    const std::vector<std::string> paths = {(dir / "arrays.pdf").string(), (dir / "photo.pdf").string()};
    // A million empty arrays take little room in a compressed object stream but a great deal once
    // they are built as objects.
    write_text(paths[0], many_values_in_object_streams(1'000'000, "[]", 1, true));
    write_photo_pdf(paths[1], 200, 100);
    FakeShell shell;
    JobControl jobs;
    // With one processor the same worker handles both files, so the second success shows that it
    // survived the first failure.
    Services services = with_processors(1);
    services.document_memory = 32u << 20;
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0]["errorCode"], "out_of_memory");
    // The floor, and the multiple of what the file holds.
    const std::uint64_t budget = memory_budget_for(fs::file_size(paths[0]), services.document_memory);
    // The budget is shown in whole MiB, which the shift by 20 bits gives from bytes.
    EXPECT_EQ((*reply)[0]["error"], "Not enough memory: this PDF needs more than the " + std::to_string(budget >> 20) +
                                        " MiB allowed for one document");
    EXPECT_EQ((*reply)[1]["success"], true);
    EXPECT_FALSE(fs::exists(dir / "out" / "arrays-compressed.pdf.part"));
    EXPECT_FALSE(fs::exists(dir / "out" / "arrays-compressed.pdf"));
}

// Two files that each fit their own budget but not the shared ceiling side by
// side: the one refused for sharing waits until the other is done and runs
// again alone, and both succeed; a cancel while it waits ends it as cancelled.
TEST(BatchJob, AFileRefusedForSharingWaitsAndRunsAlone) {
    for (const bool cancelled : {false, true}) {
        TestFolder dir;
        const auto paths = small_pdfs(dir, 2);
        // The ceiling is 64 MiB, each file may use 48 and the engine below holds 40. One file
        // fits, but two together would need 80, so whichever allocates second is refused.
        const std::uint64_t before = set_shared_memory_ceiling(64u << 20);
        FakeShell shell;
        JobControl jobs;
        Services services = with_processors(2);
        services.document_memory = 48u << 20;
        std::atomic<bool> refused{false};
        std::atomic<int> attempts{0};
        services.compress = [&](const fs::path& in, const CompressionOutput& out, CompressionSettings settings,
                                const std::atomic<bool>* cancel, const std::optional<std::string>& password,
                                bool preserve) -> Result<CompressionStats> {
            ++attempts;
            try {
                std::vector<char> held(40u << 20);
                // Tells the compiler that the buffer is used, so the allocation cannot be
                // optimized away.
                asm volatile("" : : "g"(held.data()) : "memory");
                // The first to hold its memory keeps it until the other was refused.
                while (!refused.load()) std::this_thread::yield();
            } catch (const std::bad_alloc&) {
                // Stays set, which frees the spinning holder and also lets the refused file pass
                // the loop at once when it runs again.
                refused = true;
                return fail("out_of_memory|refused");
            }
            // The 40 MiB are released on leaving the try block, before the real engine starts. The
            // cancel falls here, while the refused file is still waiting for this one to end.
            if (cancelled) cancel_compression(jobs);
            return compress_document(in, out, settings, cancel, password, preserve);
        };
        auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
        set_shared_memory_ceiling(before);
        ASSERT_TRUE(reply) << error_of(reply);
        ASSERT_EQ(reply->size(), 2u);
        for (const auto& file : *reply) {
            if (cancelled) EXPECT_EQ(file["errorCode"], "cancelled") << file.dump();
            else EXPECT_EQ(file["success"], true) << file.dump();
        }
        // The holder, the refused try and its repeat alone make 3; after a cancel the waiting file
        // is not tried again, which leaves 2.
        EXPECT_EQ(attempts.load(), cancelled ? 2 : 3);
    }
}

// A file refused by the shared ceiling even when it runs alone needs more
// than the ceiling leaves it: it fails with its own budget's error, and the
// batch ends.
TEST(BatchJob, AFileRefusedStillWhenAloneFailsOnItsOwnBudget) {
    TestFolder dir;
    const auto paths = small_pdfs(dir, 1);
    const std::uint64_t before = set_shared_memory_ceiling(64u << 20);
    FakeShell shell;
    JobControl jobs;
    Services services = with_processors(2);
    // The ceiling's own: the batch's other work (its command) holds a little of it.
    services.document_memory = 64u << 20;
    std::atomic<int> attempts{0};
    services.compress = [&](auto&&...) -> Result<CompressionStats> {
        ++attempts;
        std::vector<std::unique_ptr<char[]>> held;
        try {
            // Takes memory one MiB at a time until the ceiling refuses, so the file fails however
            // much room it has, alone or not.
            for (;;) held.push_back(std::make_unique<char[]>(1u << 20));
        } catch (const std::bad_alloc&) {
        }
        return fail("out_of_memory|refused");
    };
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    set_shared_memory_ceiling(before);
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ((*reply)[0]["errorCode"], "out_of_memory");
    // The engine's own text is replaced by the error of the file's budget, which names its 64 MiB.
    EXPECT_EQ((*reply)[0]["error"], "Not enough memory: this work needs more than the 64 MiB allowed for it");
    // One try beside others and one alone; a further repeat could never succeed and would keep the
    // batch from ending.
    EXPECT_EQ(attempts.load(), 2);
}

// A file whose page tree is too deep fails with its reason, before the object
// model's walk could exhaust a worker's stack; the files beside it succeed.
TEST(BatchJob, AFileWithATooDeepPageTreeFailsAndTheOthersSucceed) {
    TestFolder dir;
    std::vector<std::string> paths = small_pdfs(dir, 2);
    // Inserting after the first element gives the order f0, tree, chain, f1, so the sound files
    // sit at 0 and 3, on either side of the refused ones.
    paths.insert(paths.begin() + 1, {(dir / "tree.pdf").string(), (dir / "chain.pdf").string()});
    write_text(paths[1], deep_document(DeepStructure::PageTree, 30'000));
    write_text(paths[2], deep_document(DeepStructure::ParentChain, 30'000));
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), with_processors(4));
    ASSERT_TRUE(reply) << error_of(reply);
    ASSERT_EQ(reply->size(), 4u);
    for (std::size_t i : {0u, 3u}) EXPECT_EQ((*reply)[i]["success"], true) << (*reply)[i].dump();
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ((*reply)[i]["errorCode"], "invalid_pdf");
        EXPECT_EQ((*reply)[i]["error"], "The page tree is nested more than 1000 levels deep");
    }
}

// The workers start with a stack of their own, not the system's default:
// here a default far too small for a page tree at the depth limit.
TEST(BatchJob, WorkersHaveRoomForTheDeepestWalkTheLimitsAllow) {
    TestFolder dir;
    const std::vector<std::string> paths = {(dir / "tree.pdf").string(), (dir / "chain.pdf").string()};
    write_text(paths[0], deep_document(DeepStructure::PageTree, MAX_PAGE_TREE_DEPTH));
    write_text(paths[1], deep_document(DeepStructure::ParentChain, MAX_PAGE_TREE_DEPTH));
    // Has to be in place before the batch starts, because a thread's stack size is fixed when the
    // thread is created.
    const DefaultThreadStack small(128u << 10);
    FakeShell shell;
    JobControl jobs;
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), with_processors(2));
    ASSERT_TRUE(reply) << error_of(reply);
    for (const auto& result : *reply) EXPECT_EQ(result["success"], true) << result.dump();
}

// The files of a batch each take a good part of the shared ceiling (112 MiB
// of 256), some side by side and some alone after waiting: the process holds
// no more than the ceiling and a margin, however its workers' memory came and
// went.
TEST(BatchJob, TheProcessHoldsNoMoreThanTheSharedCeiling) {
    TestFolder dir;
    std::vector<std::string> paths;
    const std::string integers = many_values_in_object_streams(400'000, "0 ");
    for (int i = 0; i < 8; ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".pdf")).string());
        write_text(paths.back(), integers);
    }
    constexpr std::uint64_t ceiling = 256u << 20;
    const std::uint64_t before = set_shared_memory_ceiling(ceiling);
    FakeShell shell;
    JobControl jobs;
    Services services = with_processors(4);
    // Each file may use up to the whole ceiling, so a file is held back only by what the others
    // hold at the same time.
    services.document_memory = ceiling;
    // Memory freed by earlier work but still resident would raise the starting figure and hide
    // part of the growth, so it is handed back before the peak is reset and the figure taken.
    give_free_memory_back();
    reset_resident_peak();
    const std::uint64_t at_rest = resident_memory();
    auto reply = call(shell, jobs, "compress_pdfs", batch_args(paths, dir / "out"), services);
    // Read right after the reply, so that the assertions below add nothing to it.
    const std::uint64_t peak = resident_peak();
    set_shared_memory_ceiling(before);
    ASSERT_TRUE(reply) << error_of(reply);
    // All eight must succeed, as a batch that stayed small by refusing files would meet the limit
    // without proving it. The limit comes to 256 + 25.6 + 64, about 345 MiB above the starting
    // figure.
    for (const auto& file : *reply) EXPECT_EQ(file["success"], true) << file.dump();
    // What the README states: a tenth of the ceiling and 64 MiB over it.
    EXPECT_LE(peak - at_rest, ceiling + ceiling / 10 + (64u << 20)) << "at rest " << (at_rest >> 20) << " MiB";
}
