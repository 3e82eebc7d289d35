#pragma once
// Certificates made at test time: a certificate authority and server
// certificates it signs, as PEM files.
#include <filesystem>
#include <string>

namespace quorvel::desktop::test {

struct ServerCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class TestAuthority {
  public:
    // A new authority whose certificate is written to `folder`/`name`.pem.
    TestAuthority(const std::filesystem::path& folder, const std::string& name);
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::filesystem::path& certificate_file() const { return certificate_file_; }
    // A certificate for `subject_alt_name` ("IP:127.0.0.1", "DNS:other.test").
    ServerCertificate issue(const std::string& name, const std::string& subject_alt_name) const;

  private:
    struct Keys;
    std::filesystem::path folder_;
    std::filesystem::path certificate_file_;
    Keys* keys_;
};

}  // namespace quorvel::desktop::test
