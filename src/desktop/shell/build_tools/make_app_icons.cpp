// Build step: draws the application icon at each size for the desktop's
// icon theme, and the Windows icon file with the same images.
//   make-app-icons <out folder> <icon name> <size>...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppIcon.h"
#include "FileSystem.h"
#include "PNG.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// An icon file whose images are stored as PNG, which Windows reads since Vista.
std::string icon_file(const std::vector<std::pair<unsigned, std::string>>& images) {
    std::string out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [size, png] : images) {
        out += static_cast<char>(size >= 256 ? 0 : size);
        out += static_cast<char>(size >= 256 ? 0 : size);
        out += '\0';  // no palette
        out += '\0';
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, static_cast<std::uint32_t>(png.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& image : images) out += image.second;
    return out;
}

int fail_with(const std::string& message) {
    std::fprintf(stderr, "make-app-icons: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail_with("usage: make-app-icons <out folder> <icon name> <size>...");
    fs::path out = argv[1];
    std::string name = argv[2];
    std::vector<std::pair<unsigned, std::string>> images;
    for (int i = 3; i < argc; ++i) {
        unsigned size = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
        if (size == 0 || size > 256) return fail_with(std::string("bad icon size ") + argv[i]);
        auto png = encode_png(desktop::draw_app_icon(size));
        if (!png) return fail_with(png.error());
        auto folder = out / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        if (auto made = make_directories(folder); !made) return fail_with(made.error());
        if (auto written = write_file(folder / (name + ".png"), *png); !written) return fail_with(written.error());
        images.emplace_back(size, std::move(*png));
    }
    if (auto written = write_file(out / "quorvel.ico", icon_file(images)); !written) return fail_with(written.error());
    return 0;
}
