// The update check against a loopback site that serves hostile manifests:
// deep nesting, many small objects, a huge unknown value, many keys. Each
// check runs `fetch_update_manifest` (the body of `check_for_update`) in a
// child process; prints its answer, seconds and peak memory, or the signal
// that ended it, or that it had not answered within the limit.
// Usage: bench-hostile-manifests [seconds allowed per case, default 60]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ManifestCheck.h"
#include "TestCertificates.h"
#include "TestSite.h"

using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

namespace {

// The members without their braces, so a caller can put other keys in front of them. The base must
// end in a slash, since x.run is appended to it directly.
std::string seven_keys(const std::string& base) {
    return R"("schema": 1, "version": "2.0.0", "platform": ")" + std::string(update_platform()) + R"(", "url": ")" +
           base + R"(x.run", "sha256": ")" + std::string(64, 'a') + R"(", "bytes": 1, "publishedAt": "today")";
}

// The padding comes first, so a reader meets the whole nesting before any key it knows. With 3
// levels the body starts {"pad": [[[]]], and the seven keys follow.
std::string nested(std::size_t levels, const std::string& base) {
    return R"({"pad": )" + std::string(levels, '[') + std::string(levels, ']') + ", " + seven_keys(base) + "}";
}

// The root is an array, not an object, and holds none of the seven keys. The body takes 4 bytes
// per object: 2 give [{}, {}], 8 bytes, and 1,500,000 give 6,000,000.
std::string empty_objects(std::size_t count) {
    std::string body = "[";
    for (std::size_t i = 0; i < count; ++i) body += i ? ", {}" : "{}";
    return body + "]";
}

// Each made key ends in a comma because seven_keys always follows, so a count of 0 is valid JSON
// too.
std::string many_keys(std::size_t count, const std::string& base) {
    std::string body = "{";
    for (std::size_t i = 0; i < count; ++i) body += "\"k" + std::to_string(i) + "\": 0, ";
    return body + seven_keys(base) + "}";
}

// A body of `size` bytes made of `head`, then 'x' repeated, then `tail`,
// generated as it is sent.
RouteHandler generated(std::uint64_t size, std::string head, std::string tail) {
    // Both lambdas capture by copy: the handler outlives this call, and the provider is still
    // called after the handler has returned.
    return [=](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/json",
                                      [=](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          std::string piece;
                                          // One call sends at most 64 KiB and the server calls
                                          // again from the new offset, so 200 MiB never sits in
                                          // memory at once.
                                          const std::size_t end = std::min<std::uint64_t>(size, offset + std::min<std::size_t>(length, 1 << 16));
                                          for (std::size_t at = offset; at < end; ++at) {
                                              // The size must be at least head and tail together.
                                              // With size 10, a head of 3 and a tail of 2, offsets
                                              // 0 to 2 are head, 3 to 7 are x, and 8 and 9 are
                                              // tail.
                                              if (at < head.size()) piece += head[at];
                                              else if (at >= size - tail.size()) piece += tail[at - (size - tail.size())];
                                              else piece += 'x';
                                          }
                                          return sink.write(piece.data(), piece.size());
                                      });
    };
}

struct Case {
    std::string name;
    // Builds the handler from a base address, which is known only once the site's server exists.
    std::function<RouteHandler(const std::string& base)> route;
};

std::vector<Case> cases() {
    auto body = [](std::function<std::string(const std::string&)> make) {
        return [make](const std::string& base) -> RouteHandler {
            // The text is made when the route is registered, before any check starts, so making it
            // does not count toward a case's time. Copies of the handler share the one string.
            auto text = std::make_shared<std::string>(make(base));
            return [text](const httplib::Request&, httplib::Response& response) {
                response.set_content(*text, "application/json");
            };
        };
    };
    const std::uint64_t huge = 200ull << 20;
    return {
        {"plain manifest", body([](const std::string& base) { return "{" + seven_keys(base) + "}"; })},
        {"nested 100,000 levels", body([](const std::string& base) { return nested(100000, base); })},
        {"nested 1,000,000 levels", body([](const std::string& base) { return nested(1000000, base); })},
        {"50,000 empty objects", body([](const std::string&) { return empty_objects(50000); })},
        {"200,000 empty objects", body([](const std::string&) { return empty_objects(200000); })},
        {"1,500,000 empty objects", body([](const std::string&) { return empty_objects(1500000); })},
        {"100,000 distinct keys", body([](const std::string& base) { return many_keys(100000, base); })},
        {"80,000 distinct keys (< 1 MiB)", body([](const std::string& base) { return many_keys(80000, base); })},
        {"128-deep arrays to 1 MiB", body([](const std::string& base) {
             // 126 levels here, plus the pad array and the root object, make 128.
             const std::string deepest = std::string(126, '[') + std::string(126, ']');
             // The 600 bytes held back leave room for the seven keys and the brackets. The loop
             // stops at 4,142 arrays, 1,047,926 bytes, just under the 1,048,576 of 1 MiB.
             std::string pad = "[";
             while (pad.size() + deepest.size() + 600 < (1u << 20)) pad += pad.size() > 1 ? "," + deepest : deepest;
             return R"({"pad": )" + pad + "], " + seven_keys(base) + "}";
         })},
        {"200 MiB unknown value", [huge](const std::string& base) {
             return generated(huge, R"({"pad": ")", "\", " + seven_keys(base) + "}");
         }},
        {"NUL and junk after the value", body([](const std::string& base) {
             // The NUL needs a counted string: appended as a plain literal it would end at once
             // and add nothing.
             return "{" + seven_keys(base) + "}" + std::string(1, '\0') + "junk";
         })},
    };
}

// The site runs in a process of its own, so that only the check is measured.
pid_t start_site(const ServerCertificate& certificate, const std::vector<Case>& all, std::string& base) {
    int pipe_fds[2];
    // The pipe carries the site's address back. It is written after the last route is registered,
    // so the parent's read also waits until the site is ready.
    if (::pipe(pipe_fds) != 0) std::exit(1);
    const pid_t site = ::fork();
    if (site == 0) {
        TestSite server(certificate);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string folder = "case" + std::to_string(i) + "/";
            server.route("/downloads/" + folder + "latest.json", all[i].route(server.base_url() + folder));
        }
        const std::string url = server.base_url();
        (void)!::write(pipe_fds[1], url.data(), url.size());
        ::close(pipe_fds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char buffer[256];
    // The parent has closed its own write end, so a site that dies before writing gives 0 here
    // instead of blocking forever. The address is read once and must fit the buffer.
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    ::close(pipe_fds[0]);
    if (n <= 0) std::exit(1);
    base.assign(buffer, static_cast<std::size_t>(n));
    return site;
}

}  // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-manifests-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TestAuthority authority(folder, "authority");
    const auto certificate = authority.issue("site", "IP:127.0.0.1");
    // Made before the fork, so both processes hold the same list and index i names the same case
    // in each.
    const auto all = cases();
    std::string base;
    const pid_t site = start_site(certificate, all, base);

    for (std::size_t i = 0; i < all.size(); ++i) {
        const UpdateSite config{base + "case" + std::to_string(i) + "/", std::chrono::seconds(5),
                                std::chrono::seconds(600), authority.certificate_file()};
        // Text still buffered at the fork would be copied into the child and printed twice.
        std::fflush(stdout);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            auto manifest = fetch_update_manifest(config);
            std::string answer = manifest ? "accepted" : manifest.error();
            if (answer.size() > 100) answer = answer.substr(0, 100) + "...";
            std::printf("%-30s %s\n", all[i].name.c_str(), answer.c_str());
            // _exit does not flush stdio, so without this the answer could be lost when output
            // goes to a file or pipe.
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        rusage usage{};
        bool timed_out = false;
        // WNOHANG gives 0 while the child runs. Once it has ended, this call reaps it and fills in
        // both status and usage.
        while (::wait4(child, &status, WNOHANG, &usage) == 0) {
            // After the kill, a blocking wait4 reaps the child, so a case that timed out still
            // reports its peak memory.
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > limit) {
                ::kill(child, SIGKILL);
                ::wait4(child, &status, 0, &usage);
                timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Tested first because a child killed at the limit also counts as signalled and would read
        // as signal 9. After a normal exit neither line is printed, as the child has printed its
        // own.
        if (timed_out) std::printf("%-30s no answer within %.0f s\n", all[i].name.c_str(), limit);
        else if (WIFSIGNALED(status)) std::printf("%-30s ended by signal %d\n", all[i].name.c_str(), WTERMSIG(status));
        // Linux gives ru_maxrss in KiB, so 51,200 prints as 50.0 MiB.
        std::printf("%-30s %.2f s, peak %.1f MiB\n", "", seconds, usage.ru_maxrss / 1024.0);
    }
    ::kill(site, SIGTERM);
    ::waitpid(site, nullptr, 0);
    fs::remove_all(folder);
    return 0;
}
