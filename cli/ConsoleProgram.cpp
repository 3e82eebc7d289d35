#include "ConsoleProgram.h"

#include <functional>
#include <iostream>
#include <string_view>

#include "CompressCommand.h"
#include "Result.h"

namespace quorvel::cli {

int print_usage() {
    std::cerr << "Quorvel CLI\n"
                 "  quorvel-cli compress <input.pdf> <output.pdf> [high|balanced|smallest]\n"
                 "  quorvel-cli analyze <input.pdf>\n"
                 "  quorvel-cli sanitize <input.pdf> <output.pdf>\n"
                 "  quorvel-cli number <input.pdf> <output.pdf>\n"
                 "  quorvel-cli watermark <input.pdf> <output.pdf> <text>\n"
                 "  quorvel-cli images <output.pdf> <image...>\n"
                 "  quorvel-cli export-scans <input.pdf> <output-dir>\n"
                 "  quorvel-cli watch <input-dir> <output-dir> [profile]\n"
              << std::flush;
    return 2;
}

namespace {

int failed(const std::string& error) {
    std::cerr << message_part(error) << "\n" << std::flush;
    return 1;
}

int finish(const Result<void>& result) { return result ? 0 : failed(result.error()); }

enum class Count { Exactly, AtLeast };

struct Command {
    std::string_view word;
    Count rule;
    std::size_t n;  // argument count, the command word included
    std::function<int(const std::vector<std::string>&)> run;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"compress", Count::AtLeast, 3,
         [](const std::vector<std::string>& a) {
             return finish(run_compress(a[1], a[2], a.size() > 3 ? a[3] : "balanced"));
         }},
        {"watch", Count::AtLeast, 3,
         [](const std::vector<std::string>& a) {
             return failed(watch_folder(a[1], a[2], a.size() > 3 ? a[3] : "balanced"));
         }},
    };
    return table;
}

}  // namespace

int cli_main(const std::vector<std::string>& args) {
    if (args.empty()) return print_usage();
    for (const auto& command : commands()) {
        if (args[0] != command.word) continue;
        const bool fits = command.rule == Count::Exactly ? args.size() == command.n : args.size() >= command.n;
        if (!fits) return print_usage();
        return command.run(args);
    }
    return print_usage();
}

}  // namespace quorvel::cli
