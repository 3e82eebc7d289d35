#pragma once
// Runs the built console program as a user would and reads what it prints.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ExternalCheck.h"
#include "TestFolder.h"

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs quorvel-cli in `dir` with `args`, for at most `seconds` (then it is
// interrupted), with a stack of `stack_kib` KiB when given.
inline Outcome cli(const TestFolder& dir, const std::vector<std::string>& args, int seconds = 60, int stack_kib = 0) {
    using quorvel::test::shell_quote;
    std::string command = "cd " + shell_quote(dir.path().string()) + " && " +
                          (stack_kib ? "ulimit -s " + std::to_string(stack_kib) + " && " : "") + "timeout -s INT " +
                          std::to_string(seconds) + " " + shell_quote(QUORVEL_CLI);
    for (auto& a : args) command += " " + shell_quote(a);
    command += " >" + shell_quote((dir / ".out").string()) + " 2>" + shell_quote((dir / ".err").string()) +
               " </dev/null";
    int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_bytes(dir / ".out");
    run.err = read_bytes(dir / ".err");
    return run;
}

// quorvel-cli started in `dir` without waiting for it, its output discarded
// (its errors written to `err` when given).
inline pid_t start_cli(const TestFolder& dir, const std::vector<std::string>& args,
                       const std::filesystem::path& err = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0), ::dup2(quiet, 1), ::dup2(quiet, 2);
        if (!err.empty()) ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv{const_cast<char*>(QUORVEL_CLI)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QUORVEL_CLI, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline bool still_running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Waits, for a minute at most, until `done` holds or the program has ended.
inline void wait_while_running(pid_t pid, const std::function<bool()>& done) {
    for (int tries = 0; tries < 6000 && still_running(pid) && !done(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

inline const std::string USAGE =
    "Quorvel CLI\n"
    "  quorvel-cli compress <input.pdf> <output.pdf> [high|balanced|smallest]\n"
    "  quorvel-cli analyze <input.pdf>\n"
    "  quorvel-cli sanitize <input.pdf> <output.pdf>\n"
    "  quorvel-cli number <input.pdf> <output.pdf>\n"
    "  quorvel-cli watermark <input.pdf> <output.pdf> <text>\n"
    "  quorvel-cli images <output.pdf> <image...>\n"
    "  quorvel-cli export-scans <input.pdf> <output-dir>\n"
    "  quorvel-cli watch <input-dir> <output-dir> [profile]\n";
