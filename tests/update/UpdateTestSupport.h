#pragma once
// What the update tests share: a shell with its own data folder, a loopback
// download site with certificates made for the test, and manifests for it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "FakeShell.h"
#include "FileDigest.h"
#include "TestCertificates.h"
#include "TestFolder.h"
#include "TestSite.h"
#include "UpdateManifest.h"
#include "UpdateSite.h"

namespace quorvel::desktop::test {

class UpdateShell : public FakeShell {
  public:
    std::filesystem::path local_data_dir() const override { return data_dir; }
    std::filesystem::path data_dir;
};

inline std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// A folder, an authority the client trusts, and a site whose certificate it
// issued for 127.0.0.1. The time-outs are short so that waiting tests stay
// quick.
class SiteTest : public ::testing::Test {
  protected:
    UpdateSite config() const {
        return UpdateSite{site.base_url(), std::chrono::milliseconds(1000), std::chrono::milliseconds(1500),
                          authority.certificate_file()};
    }
    UpdateSite config_for(const TestSite& other) const {
        auto changed = config();
        changed.base_url = other.base_url();
        return changed;
    }

    TestFolder folder;
    TestAuthority authority{folder.path(), "authority"};
    TestSite site{authority.issue("site", "IP:127.0.0.1")};
};

}  // namespace quorvel::desktop::test
