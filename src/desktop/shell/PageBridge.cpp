/*
 * Page texts become checked messages here, and shell operations get their answers.
 * parse_page_message() goes over a text twice, first with ShapeCheck to enforce the limits and
 * then to build the values. handle_shell_operation() tests the capability, answers simple
 * operations from the context and passes the rest to the window. Answers travel as a PageReply,
 * which reply_with_text() can build on top of a text reply.
 */
#include "PageBridge.h"

namespace quorvel::desktop {

namespace {

// Follows the nesting and counts the values, building none, and stops at the
// first level or value past the limits.
class ShapeCheck final : public nlohmann::json_sax<Json> {
  public:
    bool too_deep = false;
    bool too_many = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return value() && enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return value() && enter(); }
    bool end_array() override { return leave(); }
    // Leaves both flags unset, which is how parse_page_message() tells broken JSON from a limit.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  private:
    // Returning false stops the parser, and the flag keeps the reason. Keys are not counted:
    // {"a":[1,2]} holds four values, the object, the array and two numbers.
    bool value() {
        too_many = ++values_ > PAGE_MESSAGE_VALUE_LIMIT;
        return !too_many;
    }
    // The container has already been counted by value(). Depth 256 passes and 257 stops the parse;
    // leave() lowers the depth again, so siblings do not add up.
    bool enter() {
        too_deep = ++depth_ > PAGE_MESSAGE_DEPTH_LIMIT;
        return !too_deep;
    }
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
};

}  // namespace

Result<void> check_page_message_size(std::size_t bytes) {
    // A message of exactly the limit passes. The shift by 20 turns the bytes into MiB for the
    // text, here 32.
    if (bytes > PAGE_MESSAGE_LIMIT)
        return fail("the page's message is larger than " + std::to_string(PAGE_MESSAGE_LIMIT >> 20) + " MiB");
    return {};
}

Result<PageMessage> parse_page_message(std::string_view text) {
    if (auto size = check_page_message_size(text.size()); !size) return fail(size.error());
    ShapeCheck shape;
    if (!Json::sax_parse(text, &shape)) {
        if (shape.too_deep)
            return fail("the page's message nests more than " + std::to_string(PAGE_MESSAGE_DEPTH_LIMIT) + " levels deep");
        if (shape.too_many)
            return fail("the page's message holds more than " + std::to_string(PAGE_MESSAGE_VALUE_LIMIT) + " values");
        return fail("the page's message is not a JSON object");
    }
    // With exceptions turned off, a failed parse gives a discarded value instead of throwing. A
    // top-level array or number passes the shape check and is refused here, since the lookups
    // below need an object.
    auto message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return fail("the page's message is not a JSON object");
    PageMessage read;
    // A missing kind reads as null, and like any other non-string it becomes the empty text, which
    // ends in the unknown kind branch.
    auto kind = message.value("kind", Json()).is_string() ? message["kind"].get<std::string>() : "";
    const char* name_key = nullptr;
    if (kind == "command") {
        read.kind = PageMessage::Kind::Command;
        name_key = "name";
    } else if (kind == "shell") {
        read.kind = PageMessage::Kind::ShellOperation;
        name_key = "operation";
    } else {
        return fail("the page's message has an unknown kind");
    }
    if (!message.contains(name_key) || !message[name_key].is_string())
        return fail(std::string("the page's message lacks its ") + name_key);
    read.name = message[name_key].get<std::string>();
    // Arguments are taken whatever their JSON type; without the key, the default empty object
    // stays.
    if (message.contains("args")) read.args = std::move(message["args"]);
    return read;
}

std::string operation_refused_text(std::string_view operation) {
    return "shell operation " + std::string(operation) + " is not allowed";
}

PageReply reply_with_text(PageTextReply reply) {
    // The result comes by value so that its error can be moved out. json_text() runs on whichever
    // thread calls this function.
    return [reply = std::move(reply)](std::expected<Json, std::string> result) {
        if (result) reply(json_text(*result));
        else reply(std::unexpected(std::move(result.error())));
    };
}

std::string rejection_text(const Json& error) {
    // A string goes out without JSON quotes, other values as compact JSON on one line. The replace
    // handler substitutes invalid UTF-8, on which the default one would throw.
    return error.is_string() ? error.get<std::string>() : error.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void handle_shell_operation(const AppContext& context, bool dialogs_offered, NativeWindowOperations& window,
                            std::string_view operation, const Json& args, PageReply reply) {
    // Comes before every branch below, so even app.name needs the capability, and a refused
    // operation asks the window for nothing but its label.
    if (!operation_allowed(context.capability, window.label(), operation)) {
        reply(std::unexpected(operation_refused_text(operation)));
        return;
    }
    if (operation == "app.name") return reply(Json(context.package.product_name));
    if (operation == "app.version") return reply(Json(context.config.version));
    if (operation == "app.identifier") return reply(Json(context.config.identifier));
    if (operation == "app.supports_multiple_windows") return reply(Json(false));
    // The page keeps its own listeners; every event reaches it.
    if (operation == "event.listen" || operation == "event.unlisten") return reply(Json(nullptr));
    if (operation == "dialog.open") {
        if (!dialogs_offered) return reply(std::unexpected(std::string(UNSUPPORTED_TEXT)));
        auto options = read_open_dialog_options(args);
        if (!options) return reply(std::unexpected(options.error()));
        // The reply now belongs to the window, so nothing here may answer after this. The options
        // are a local passed by reference, so a dialog that outlasts the call needs its own copy.
        window.open_dialog(*options, std::move(reply));
        return;
    }
    // Names not matched above go to the window, whose error becomes the rejection.
    auto answer = window.operation(operation, args);
    if (!answer) return reply(std::unexpected(answer.error()));
    reply(std::move(*answer));
}

}  // namespace quorvel::desktop
