#pragma once
// Runs a program (the console program built here, or an older one given to a
// bench), or work of the bench's own, in a process of its own and measures
// it: exit status, time, peak memory and the first line it wrote to standard
// error.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::bench {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    double seconds = 0;
    double peak_mib = 0;
    std::string said;  // the first line of standard error
};

struct RunLimits {
    std::uint64_t address_space = 0;  // bytes; 0 for none
    unsigned seconds = 0;             // 0 for none
    bool piped = false;               // endless `y` lines through standard input instead of nothing
};

inline std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line.substr(0, 90);
}

// `work` in a process of its own, so that the peak is its own: its status is
// what `work` returns (125 when it throws), its first line unsaid.
inline ProgramRun in_child(const std::function<int()>& work) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        // The child must never return into the caller's code.
        try {
            ::_exit(work());
        } catch (...) {
            ::_exit(125);
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peak_mib = usage.ru_maxrss / 1024.0;
    return run;
}

// The program with `args`, its standard error into `err`.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::filesystem::path& err, const RunLimits& limits = {}) {
    int ends[2] = {-1, -1};
    if (limits.piped && ::pipe(ends) != 0) return {};
    pid_t writer = -1;
    if (limits.piped) {
        writer = ::fork();
        if (writer == 0) {
            ::close(ends[0]);
            const std::string lines(1 << 16, 'y');
            while (::write(ends[1], lines.data(), lines.size()) > 0) {
            }
            ::_exit(0);
        }
        ::close(ends[1]);
    }
    ProgramRun run = in_child([&] {
        if (limits.address_space) {
            rlimit limit{limits.address_space, limits.address_space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(limits.piped ? ends[0] : quiet, 0);
        ::dup2(quiet, 1);
        int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(error, 2);
        if (limits.seconds) ::alarm(limits.seconds);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 127;
    });
    if (limits.piped) ::close(ends[0]);
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    run.said = first_line(err);
    return run;
}

}  // namespace quorvel::bench
