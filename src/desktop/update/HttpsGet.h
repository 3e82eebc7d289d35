#pragma once
// One HTTPS GET through libcurl, as the update service needs it: HTTPS only,
// no redirects, the server's certificate and host name verified, one overall
// time-out for the whole exchange, the body handed over as it arrives.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Result.h"

namespace quorvel::desktop {

struct HttpsRequest {
    std::string url;
    std::chrono::milliseconds timeout{0};
    // Empty: the system's trusted roots.
    std::filesystem::path ca_file;
};

// Takes the response of a successful request.
struct HttpsReceiver {
    // Once the head of a successful response has arrived, before any body.
    std::function<Result<void>()> start;
    // Each piece of the body in order; at most 65,536 bytes at a time.
    std::function<Result<void>(std::string_view)> chunk;
};

enum class HttpsStage {
    Request,   // no usable response: connection, TLS, time-out, status
    Body,      // the response came but its body could not be read whole
    Receiver,  // the receiver refused; the description is its own text
};

struct HttpsFailure {
    HttpsStage stage;
    std::string description;
};

// A final status other than 2xx is a failed request, and its body is not
// read: 400 and above are errors, and redirects are not followed.
std::expected<void, HttpsFailure> https_get(const HttpsRequest& request, const HttpsReceiver& receiver);

}  // namespace quorvel::desktop
