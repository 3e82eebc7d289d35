#pragma once
// Text stamped on every page in one of the standard 14 fonts: the shared
// work behind page numbers and the watermark.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ContentStream.h"
#include "Result.h"
#include "Save.h"

namespace quorvel {

// What a reader shows of a page, in the page's own coordinates: the
// lower-left corner and the size.
struct VisibleBox {
    double left = 0;
    double bottom = 0;
    double width = 0;
    double height = 0;
};

// The page's CropBox, else its MediaBox, its own or inherited; none when
// neither is an array of four numbers.
std::optional<VisibleBox> visible_box(QPDFObjectHandle page);

// The clockwise turn, in degrees, that readers give the page when they show
// it: its Rotate, own or inherited, taken into 0..359 (-90 is 270, 450 is
// 90); 0 for a value that is no whole multiple of 90.
int displayed_rotation(QPDFObjectHandle page);

// A stamp coordinate: an Integer when whole (so that pages whose box starts
// at 0 0 get exactly the stamps they always got), else a Real.
QPDFObjectHandle placement_number(double value);

struct PageStamp {
    std::string font_resource;  // the name the page's Font map gives the font, without slash
    std::string base_font;      // one of the standard 14 fonts, without slash
    // The operations for page `number` (from 1) of `count` pages, placed in
    // the page's visible box (none when the page has no usable box). On a
    // page shown turned, the box is the shown one, with its lower-left
    // corner at 0 0, and the operations are turned with it.
    std::function<std::vector<ContentOperation>(std::size_t number, std::size_t count,
                                                const std::optional<VisibleBox>& box)>
        operations;
};

// Opens the input, stamps every page and saves the result to `output`.
Result<void> stamp_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                         const std::optional<std::string>& password, const PageStamp& stamp,
                         ExistingOutput existing = ExistingOutput::Replace);

}  // namespace quorvel
