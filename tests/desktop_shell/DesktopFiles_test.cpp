// The files the program is installed and shipped with, and how it ends
// without a display.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "PNG.h"
#include "TestFolder.h"

namespace {

// The exit status is -1 when the command could not be started or did not end by a normal exit, for
// example when a signal killed it.
struct CommandResult {
    int status;
    std::string output;
};

// Runs the command through the shell and collects its standard output and error as one text.
// Reading goes on to the end of the pipe before pclose waits for the child; closing earlier could
// cut off a command that still has output to write.
CommandResult run_command(const std::string& command) {
    CommandResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    while (auto read = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), read);
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code, so the code has to be taken out of it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Protects spaces and dollar signs from the shell. The text itself must not contain a single
// quote, which would end the quoting.
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

TEST(DesktopProgram, WithoutADisplayItStopsWithStatus101) {
    // env removes both variables for the child only; the test process keeps its own display for
    // other tests.
    auto result = run_command("env -u DISPLAY -u WAYLAND_DISPLAY " + shell_quoted(QUORVEL_DESKTOP));
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.output, "error while running Quorvel: cannot open a display: DISPLAY is not set\n");
}

TEST(DesktopFiles, DesktopEntryAndMetainfoValidate) {
    std::string folder = QUORVEL_LINUX_FILES;
    auto entry = run_command("desktop-file-validate " + shell_quoted(folder + "/com.quorvel.desktop.desktop"));
    EXPECT_EQ(entry.status, 0) << entry.output;
    // The validator can print a remark and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(entry.output, "");
    // Without network access the result depends on the file alone.
    auto metainfo = run_command("appstreamcli validate --no-net " + shell_quoted(folder + "/com.quorvel.desktop.metainfo.xml"));
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
    EXPECT_NE(read_bytes(folder + "/com.quorvel.desktop.metainfo.xml").find("<release version=\"1.0.0-rc.10\""),
              std::string::npos);
}

TEST(DesktopFiles, IconsComeAtTheSixSizes) {
    // Each size is both the name of the folder and the width and height that the decoded image
    // must have, so an icon filed under the wrong size fails.
    for (unsigned size : {16u, 24u, 32u, 48u, 64u, 256u}) {
        auto name = std::to_string(size) + "x" + std::to_string(size);
        auto image = quorvel::decode_png(read_bytes(std::string(QUORVEL_ICONS) + "/hicolor/" + name + "/apps/com.quorvel.desktop.png"));
        ASSERT_TRUE(image) << name << ": " << image.error();
        EXPECT_EQ(image->width, size);
        EXPECT_EQ(image->height, size);
        EXPECT_EQ(image->kind, quorvel::PixelKind::RGBA);
    }
}

// --- The Windows resource script, compiled by the cross tools -------------

struct Resource {
    // Type and name stay 0 when the entry gives either of them as text instead of a number.
    unsigned type;
    unsigned name;
    std::string data;
};

// Reads two bytes, low byte first: 0x34 0x12 gives 0x1234. The casts keep bytes above 0x7f from
// turning negative and setting the upper bits. The caller makes sure that both bytes exist.
unsigned word(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}
std::uint32_t dword(const std::string& bytes, std::size_t at) { return word(bytes, at) | word(bytes, at + 2) << 16; }

// Resources with numeric type and name, as a .res file lists them.
std::vector<Resource> read_res(const std::string& bytes) {
    // Walks the entries one after another. Each begins with its data size and header size,
    // followed by type, name and further header fields, then the data itself.
    std::vector<Resource> resources;
    std::size_t at = 0;
    // 32 bytes is the size of a header with numeric type and name, so a shorter rest cannot hold
    // another entry.
    while (at + 32 <= bytes.size()) {
        auto data_size = dword(bytes, at), header_size = dword(bytes, at + 4);
        Resource resource{0, 0, {}};
        // The word 0xffff announces a number in the word after it; any other value begins a text.
        // The fixed offsets 10 and 14 hold only when type and name are both numbers.
        if (word(bytes, at + 8) == 0xffff && word(bytes, at + 12) == 0xffff) {
            resource.type = word(bytes, at + 10);
            resource.name = word(bytes, at + 14);
        }
        resource.data = bytes.substr(at + header_size, data_size);
        // A .res file opens with an entry that has no data; it is stepped over but not listed.
        if (data_size > 0) resources.push_back(resource);
        // Entries start at multiples of four. A header of 32 bytes and 5 bytes of data end at 37,
        // and (37 + 3) with its two low bits cleared gives 40.
        at += (header_size + data_size + 3) & ~std::size_t{3};
    }
    return resources;
}

// A zero byte after each character gives little-endian UTF-16, which is right only for ASCII
// input.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A String of a version block: its key, zero padding to four bytes, then
// its value.
bool has_version_string(const std::string& block, const std::string& key, const std::string& value) {
    // The search includes the key's closing zero, so a key that merely begins with this one does
    // not match.
    auto at = block.find(utf16(key) + std::string(2, '\0'));
    if (at == std::string::npos) return false;
    // Steps over the key and its two zero bytes, then rounds up to four. For FileVersion found at
    // 6, that is 6 + 22 + 2 = 30, so its value starts at 32.
    auto value_at = (at + 2 * key.size() + 2 + 3) & ~std::size_t{3};
    // The closing zero is compared too, so a longer value that begins with the expected one is
    // refused.
    return block.compare(value_at, 2 * value.size() + 2, utf16(value) + std::string(2, '\0')) == 0;
}

TEST(WindowsResources, CompileToTheIconGroupVersionBlockAndManifest) {
    TestFolder folder;
    std::string rc = QUORVEL_WINDOWS_RC;
    auto res = (folder / "quorvel.res").string();
    // The script needs no headers, so the host's preprocessor serves.
    auto compiled = run_command("x86_64-w64-mingw32-windres --preprocessor=cpp -I " + shell_quoted(QUORVEL_ICONS) + " -I " +
                                shell_quoted(rc.substr(0, rc.rfind('/'))) + " -i " + shell_quoted(rc) + " -O res -o " + shell_quoted(res));
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    // A multimap, because one type can have several resources: there is one group but an image for
    // each of the six sizes.
    std::multimap<unsigned, Resource> by_type;
    for (auto& resource : read_res(read_bytes(res))) by_type.emplace(resource.type, resource);

    // The numbers Windows assigns to these resource types.
    constexpr unsigned ICON = 3, GROUP_ICON = 14, VERSION = 16, MANIFEST = 24;
    ASSERT_EQ(by_type.count(GROUP_ICON), 1u);
    const auto& group = by_type.find(GROUP_ICON)->second;
    EXPECT_EQ(group.name, 32512u);
    // The group starts with a header of 6 bytes whose last word is the number of entries. It is
    // asserted because the loop below reads exactly six.
    ASSERT_EQ(word(group.data, 4), 6u);
    std::vector<unsigned> widths;
    for (unsigned i = 0; i < 6; ++i) {
        // Entries are 14 bytes long, so the third one, i = 2, starts at 6 + 28 = 34. Its first
        // byte is the width, and the word at offset 6 is the colour depth.
        auto entry = 6 + 14 * i;
        widths.push_back(static_cast<unsigned char>(group.data[entry]));
        EXPECT_EQ(word(group.data, entry + 6), 32u) << "bits per pixel";
    }
    EXPECT_EQ(widths, (std::vector<unsigned>{16, 24, 32, 48, 64, 0})) << "0 stands for 256";
    EXPECT_EQ(by_type.count(ICON), 6u);
    // A PNG signature has the letters at bytes 1 to 3, after a first byte that is not ASCII.
    for (auto [it, end] = by_type.equal_range(ICON); it != end; ++it) EXPECT_EQ(it->second.data.substr(1, 3), "PNG");

    ASSERT_EQ(by_type.count(VERSION), 1u);
    const auto& version = by_type.find(VERSION)->second.data;
    // The signature of the fixed version block, low byte first. The version numbers are read at
    // fixed distances from it.
    auto fixed = version.find("\xbd\x04\xef\xfe");
    ASSERT_NE(fixed, std::string::npos);
    // The major number sits in the upper half and the minor in the lower, so 1.0 is 1 << 16 =
    // 65536.
    EXPECT_EQ(dword(version, fixed + 8), 1u << 16) << "file version 1.0";
    EXPECT_EQ(dword(version, fixed + 12), 0u) << "file version .0.0";
    EXPECT_EQ(dword(version, fixed + 16), 1u << 16) << "product version 1.0";
    EXPECT_NE(version.find(utf16("000004b0")), std::string::npos) << "language neutral, Unicode";
    // The full version with its rc part can be checked only in the strings; the numeric fields
    // above hold just 1.0.0.0.
    for (auto [key, value] : {std::pair{"CompanyName", "quorvel"}, std::pair{"FileDescription", "Quorvel"},
                              std::pair{"FileVersion", "1.0.0-rc.10"}, std::pair{"ProductName", "Quorvel"},
                              std::pair{"ProductVersion", "1.0.0-rc.10"}})
        EXPECT_TRUE(has_version_string(version, key, value)) << key;

    ASSERT_EQ(by_type.count(MANIFEST), 1u);
    const auto& manifest = by_type.find(MANIFEST)->second.data;
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    // This is a plain text search, so these words may not occur anywhere in the manifest, not even
    // inside another name.
    for (const char* absent : {"trustInfo", "compatibility", "application", "dpiAware"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

}  // namespace
