#include "ScratchImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Compression.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Sets an environment variable for as long as it lives.
class EnvironmentValue {
  public:
    EnvironmentValue(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// Re-encoded images wait in a scratch file; where none can be made they wait
// in memory. Either way the output is the same.
TEST(ScratchImages, TheOutputIsTheSameWithoutAScratchFile) {
    TestFolder dir;
    PdfFactory f;
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        f.add_image_page(f.add_image(photo_like(900, 600, seed), ImageEncoding::DCT, 95), 216, 144);
    f.save(dir / "in.pdf");
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        std::optional<EnvironmentValue> no_temporary_folder;
        if (i == 1) no_temporary_folder.emplace("TMPDIR", (dir / "no such folder").string());
        auto stats = compress_document(dir / "in.pdf", dir / "out.pdf", profile_settings("balanced"), nullptr,
                                       std::nullopt, false);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(stats->images_recompressed, 3u);
        outputs[i] = read_bytes(dir / "out.pdf");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}
