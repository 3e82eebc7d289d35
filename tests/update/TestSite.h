#pragma once
// A download site on the loopback address for the update tests: HTTPS with a
// certificate made at test time, each route answered by the test's script.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "TestCertificates.h"

namespace quorvel::desktop::test {

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class TestSite {
  public:
    explicit TestSite(const ServerCertificate& certificate);
    ~TestSite();

    // "https://127.0.0.1:{port}/downloads/"
    std::string base_url() const;
    // Answers GET requests for `path` (such as "/downloads/latest.json").
    void route(const std::string& path, RouteHandler handler);
    void serve(const std::string& path, int status, std::string body);
    // Blocks the calling handler until the site closes: a server gone silent.
    void hold();
    int requests() const;

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
    int requests_ = 0;
    std::map<std::string, RouteHandler> routes_;
};

// A loopback port on which nothing listens.
int closed_port();

}  // namespace quorvel::desktop::test
