/*
 * Runs one blocking GET on a fresh curl handle and turns its outcome into success or a staged
 * failure. While `curl_easy_perform` runs, `on_header` judges the status at the end of a head and
 * calls the receiver's `start`, then `on_body` passes the pieces on. Both record what went wrong
 * in a shared `Transfer` and return 0 to abort; `https_get` reads those records afterwards.
 */
#include "HttpsGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::desktop {

namespace {

constexpr long CHUNK_BYTES = 65536;

struct Transfer {
    CURL* curl = nullptr;
    // A reference, so the caller's receiver must outlast the transfer.
    const HttpsReceiver& receiver;
    bool started = false;
    std::optional<std::string> refused_status;
    std::optional<std::string> receiver_error;
};

// Called once per header line; an empty line ends a head. Interim 1xx heads
// are passed over; the final one decides whether the body is wanted.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // With a 103 head before a 200 head, the first returns here and the second goes on to `start`.
    if (status < 200) return length;
    if (status >= 300) {
        transfer.refused_status = "the server answered with HTTP status " + std::to_string(status);
        if (status < 400) *transfer.refused_status += "; redirects are not followed";
        // A count other than `length` makes curl stop with a write error, so the refused body is
        // not read.
        return 0;
    }
    if (auto started = transfer.receiver.start(); !started) {
        transfer.receiver_error = started.error();
        return 0;
    }
    transfer.started = true;
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (auto taken = transfer.receiver.chunk(std::string_view(data, length)); !taken) {
        transfer.receiver_error = taken.error();
        return 0;
    }
    return length;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

std::expected<void, HttpsFailure> https_get(const HttpsRequest& request, const HttpsReceiver& receiver) {
    static std::once_flag initialised;
    // Threads that arrive together wait here until curl's global set-up has finished.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpsFailure{HttpsStage::Request, "the HTTP client could not be set up"});
    Transfer transfer{curl.get(), receiver, false, std::nullopt, std::nullopt};
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!request.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
        // Without this a default certificate folder would still be consulted beside the given
        // file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Curl takes 0 as no limit, so a request that leaves `timeout` at its default can wait
    // indefinitely.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A proxy's own answer to CONNECT is not the server's head.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, CHUNK_BYTES);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(c);
    // Checked before `code`: an abort from a callback reaches curl as a mere write error, which
    // would hide the receiver's own text or the HTTP status.
    if (transfer.receiver_error) return std::unexpected(HttpsFailure{HttpsStage::Receiver, *transfer.receiver_error});
    if (transfer.refused_status) return std::unexpected(HttpsFailure{HttpsStage::Request, *transfer.refused_status});
    if (code != CURLE_OK) {
        std::string description = error_text[0] ? error_text : curl_easy_strerror(code);
        // The same curl error, such as a time-out, counts as `Body` once `start` has succeeded and
        // as `Request` before that.
        return std::unexpected(HttpsFailure{transfer.started ? HttpsStage::Body : HttpsStage::Request, description});
    }
    if (!transfer.started) return std::unexpected(HttpsFailure{HttpsStage::Request, "the server sent no response"});
    return {};
}

}  // namespace quorvel::desktop
