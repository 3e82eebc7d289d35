#pragma once
// `watch` run by a bench over a folder of its own: started on `in` into
// `out`, its standard error into `err`, and ended once `result` appears in
// `out`, the program ends by itself, or the time given is over.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quorvel::bench {

struct WatchRun {
    bool done = false;   // the result appeared
    bool ended = false;  // the program ended by itself
    double seconds = 0;
};

// The folders, emptied, with `in` made.
struct WatchedFolders {
    explicit WatchedFolders(const std::filesystem::path& folder)
        : in(folder / "watched"), out(folder / "watched-out"), err(folder / "watch-stderr.txt") {
        clear();
        std::filesystem::create_directories(in);
    }
    ~WatchedFolders() { clear(); }
    void clear() const {
        std::filesystem::remove_all(in);
        std::filesystem::remove_all(out);
        std::filesystem::remove(err);
    }
    std::filesystem::path in, out, err;
};

inline WatchRun run_watch(const std::string& program, const WatchedFolders& folders, const std::string& result,
                          double limit_seconds) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::dup2(::open(folders.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(program.c_str(), program.c_str(), "watch", folders.in.c_str(), folders.out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    WatchRun run;
    int status = 0;
    // Not a test: looking a few times a second is precise enough here.
    while (!(run.done = std::filesystem::exists(folders.out / result)) && run.seconds < limit_seconds &&
           !(run.ended = ::waitpid(child, &status, WNOHANG) == child)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (!run.ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return run;
}

}  // namespace quorvel::bench
