/*
 * Runs an HTTPS server on a loopback port in its own thread and answers GET requests from a table
 * of handlers that tests may change while it runs. One mutex guards the table, the request count
 * and the closing flag, which are shared between the test's thread and the server's. Handlers can
 * park themselves in hold(), and the destructor wakes them before it stops the server.
 */
#include "TestSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quorvel::desktop::test {

TestSite::TestSite(const ServerCertificate& certificate)
    : server_(certificate.certificate.c_str(), certificate.key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("test site: certificate not accepted");
    // One catch-all route looks the path up by exact match at request time. The handler is copied
    // under the lock and called after its release, since hold() locks the same mutex. Unknown
    // paths are counted too, then answered with 404.
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        RouteHandler handler;
        {
            std::lock_guard lock(mutex_);
            ++requests_;
            auto route = routes_.find(request.path);
            if (route != routes_.end()) handler = route->second;
        }
        if (handler) handler(request, response);
        else response.status = 404;
    });
    // Binding before the thread starts means the port is known to base_url() as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test site: no port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping works only once the loop runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestSite::~TestSite() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    // Held handlers must wake before the join, which would otherwise wait for them until their
    // time-out.
    released_.notify_all();
    server_.stop();
    thread_.join();
}

std::string TestSite::base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/downloads/"; }

void TestSite::route(const std::string& path, RouteHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

void TestSite::serve(const std::string& path, int status, std::string body) {
    route(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/octet-stream");
    });
}

void TestSite::hold() {
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so other requests go on. The predicate covers a site already
    // closing and spurious wake-ups; after 30 seconds the handler returns regardless.
    released_.wait_for(lock, std::chrono::seconds(30), [this] { return closing_; });
}

int TestSite::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int closed_port() {
    // Binding to port 0 makes the kernel pick a free port, which getsockname reads back. Closing
    // the socket without ever listening leaves a port number that refuses connections.
    int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_fd < 0 || ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("closed_port: no socket");
    ::close(socket_fd);
    return ntohs(address.sin_port);
}

}  // namespace quorvel::desktop::test
