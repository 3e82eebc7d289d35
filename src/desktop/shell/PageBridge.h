#pragma once
// The page's calls into the shell. The page sends one JSON text per call:
//   {"kind": "command", "name": ..., "args": {...}}   a back-end command
//   {"kind": "shell", "operation": ..., "args": {...}} a shell operation
// and receives one JSON value, or a rejection with an error text. Shell
// operations pass the page's capability first.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "AppContext.h"
#include "FileDialogs.h"
#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

struct PageMessage {
    enum class Kind { Command, ShellOperation };
    Kind kind = Kind::Command;
    std::string name;
    Json args = Json::object();
};

using PageReply = std::function<void(std::expected<Json, std::string>)>;
// The same answer as the page receives it: the value's JSON text or the
// rejection's text. Large replies are written out before they reach the
// window's thread.
using PageTextReply = std::function<void(std::expected<std::string, std::string>)>;
// A reply with a value, written out by the one that answers.
PageReply reply_with_text(PageTextReply reply);

inline constexpr const char* UNSUPPORTED_TEXT = "unsupported";

// The largest message the page may send. The largest real one, a batch of
// 50,000 queued files with paths of 260 bytes and a password for each, is
// about 27 MB; 50,000 ordinary paths make 4 to 6 MB.
inline constexpr std::size_t PAGE_MESSAGE_LIMIT = std::size_t{32} << 20;
// How deeply arrays and objects may nest in a message. No command reads
// deeper than 5 levels; deeper values would exhaust the stack of the code
// that copies, compares or writes them.
inline constexpr std::size_t PAGE_MESSAGE_DEPTH_LIMIT = 256;
// How many values (numbers, texts, arrays, objects...) a message may hold. The
// batch of 50,000 files above holds about 100,000; each value takes some 100
// to 200 bytes once read, so a message within the size limit could otherwise
// take gigabytes as ten million empty arrays.
inline constexpr std::size_t PAGE_MESSAGE_VALUE_LIMIT = 1'000'000;

// Fails with the reason when a message of this many bytes is too large.
Result<void> check_page_message_size(std::size_t bytes);
// Refuses a message over any limit before building any value from it.
Result<PageMessage> parse_page_message(std::string_view text);
std::string operation_refused_text(std::string_view operation);
// A command's rejection value as the text the page receives.
std::string rejection_text(const Json& error);

// The operations that need the native window.
class NativeWindowOperations {
  public:
    virtual ~NativeWindowOperations() = default;
    virtual std::string label() const = 0;
    // window.*, webview.* and app.shell_version; fails with UNSUPPORTED_TEXT
    // for an allowed operation that means nothing here.
    virtual Result<Json> operation(std::string_view name, const Json& args) = 0;
    // Replies null when cancelled, a path, or a list of paths.
    virtual void open_dialog(const OpenDialogOptions& options, PageReply reply) = 0;
};

void handle_shell_operation(const AppContext& context, bool dialogs_offered, NativeWindowOperations& window,
                            std::string_view operation, const Json& args, PageReply reply);

}  // namespace quorvel::desktop
