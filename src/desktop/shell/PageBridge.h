#pragma once
// The page's calls into the shell. The page sends one JSON text per call:
//   {"kind": "command", "name": ..., "args": {...}}   a back-end command
//   {"kind": "shell", "operation": ..., "args": {...}} a shell operation
// and receives one JSON value, or a rejection with an error text. Shell
// operations pass the page's capability first.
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

inline constexpr const char* UNSUPPORTED_TEXT = "unsupported";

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
