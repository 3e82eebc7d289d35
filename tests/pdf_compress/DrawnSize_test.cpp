#include "DrawnSize.h"

#include <gtest/gtest.h>

#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Walks `content` on a page whose resources name the image X and the form F.
DrawnSizeMap walk(PdfFactory& f, const std::string& content, std::map<std::string, QPDFObjectHandle> xobjects) {
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xdict = QPDFObjectHandle::newDictionary();
    for (auto& [n, o] : xobjects) xdict.replaceKey("/" + n, o);
    resources.replaceKey("/XObject", xdict);
    DrawnSizeMap sizes;
    FormPath path;
    collect_drawn_image_sizes(f.pdf(), content, resources, {}, sizes, path, 0);
    EXPECT_TRUE(path.empty());
    return sizes;
}

}  // namespace

TEST(DrawnSize, PlacementsGiveTheLargestSize) {
    struct Case {
        std::string content;
        double width, height;  // 0: not recorded
    } cases[] = {
        {"q 72 0 0 72 0 0 cm /X Do Q q 144 0 0 36 0 0 cm /X Do Q", 144, 72},
        {"q 0 72 -72 0 0 0 cm /X Do Q", 72, 72},
        {"q -72 0 0 72 0 0 cm /X Do Q", 72, 72},
        {"q 2 0 0 2 0 0 cm 36 0 0 36 0 0 cm /X Do Q", 72, 72},
        {"q 72 0 0 72 0 cm /X Do Q", 1, 1},          // five operands: the matrix stays
        {"q 72 0 0 /a 0 0 cm /X Do Q", 1, 1},        // a name among six
        {"q 2 0 0 2 0 0 cm Q Q 72 0 0 72 0 0 cm /X Do", 72, 72},  // unbalanced Q
        {"q 0 0 0 72 0 0 cm /X Do Q", 0, 0},         // degenerate
        {"q 72 0 0 72 0 0 cm /X Do Q (unterminated", 0, 0},  // parse failure drops everything
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI q 10 0 0 10 0 0 cm /X Do Q", 10, 10},
    };
    for (auto& c : cases) {
        PdfFactory f;
        QPDFObjectHandle image = f.add_image(photo_like(4, 4));
        auto sizes = walk(f, c.content, {{"X", image}});
        if (c.width == 0) {
            EXPECT_TRUE(sizes.empty()) << c.content;
            continue;
        }
        ASSERT_EQ(sizes.size(), 1u) << c.content;
        EXPECT_NEAR(sizes.begin()->second.width, c.width, 1e-3) << c.content;
        EXPECT_NEAR(sizes.begin()->second.height, c.height, 1e-3) << c.content;
    }
}

TEST(DrawnSize, FormsAreWalkedWithTheirOwnResourcesAndBounded) {
    PdfFactory f;
    QPDFObjectHandle image = f.add_image(photo_like(4, 4));
    QPDFObjectHandle image_res = QPDFObjectHandle::parse("<< >>");
    image_res.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    image_res.getKey("/XObject").replaceKey("/X", image);

    // A form with a matrix that doubles, drawing the image at 10 x 10.
    QPDFObjectHandle form = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", image_res, std::array<double, 6>{2, 0, 0, 2, 0, 0});
    auto sizes = walk(f, "/F Do", {{"F", form}});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes.begin()->second.width, 20, 1e-6);

    // A form whose resources lack the image draws nothing.
    QPDFObjectHandle empty_form = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", QPDFObjectHandle::parse("<< >>"));
    EXPECT_TRUE(walk(f, "/F Do", {{"F", empty_form}, {"X", image}}).empty());

    // A form without resources uses the page's.
    QPDFObjectHandle bare_form = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", QPDFObjectHandle::newNull());
    EXPECT_EQ(walk(f, "/F Do", {{"F", bare_form}, {"X", image}}).size(), 1u);

    // A form that draws itself is entered once.
    QPDFObjectHandle self_res = QPDFObjectHandle::parse("<< /XObject << >> >>");
    QPDFObjectHandle self = f.add_form("2 0 0 2 0 0 cm /S Do 10 0 0 10 0 0 cm /X Do", self_res);
    self_res.getKey("/XObject").replaceKey("/S", self);
    self_res.getKey("/XObject").replaceKey("/X", image);
    auto self_sizes = walk(f, "/S Do", {{"S", self}});
    ASSERT_EQ(self_sizes.size(), 1u);
    EXPECT_NEAR(self_sizes.begin()->second.width, 20, 1e-6);

    // A chain of nested forms is walked to depth 16 and no deeper.
    auto chain = [&](int levels) {
        QPDFObjectHandle inner_res = image_res;
        QPDFObjectHandle top;
        for (int i = 0; i < levels; ++i) {
            std::string content = i == 0 ? "q 10 0 0 10 0 0 cm /X Do Q" : "/N Do";
            top = f.add_form(content, inner_res);
            inner_res = QPDFObjectHandle::parse("<< /XObject << >> >>");
            inner_res.getKey("/XObject").replaceKey("/N", top);
        }
        return walk(f, "/F Do", {{"F", top}});
    };
    EXPECT_EQ(chain(16).size(), 1u);  // the image sits at depth 16
    EXPECT_TRUE(chain(17).empty());   // depth 17 is not walked

    // An unfiltered form is not walked.
    QPDFObjectHandle raw_form = QPDFObjectHandle::newStream(&f.pdf(), "q 10 0 0 10 0 0 cm /X Do Q");
    raw_form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    raw_form.getDict().replaceKey("/Resources", image_res);
    EXPECT_TRUE(walk(f, "/F Do", {{"F", raw_form}}).empty());
}

TEST(DrawnSize, FormMatrixNeedsSixDirectNumbers) {
    auto dict = QPDFObjectHandle::parse("<< /Matrix [1 2 3 4 5 6] >>");
    EXPECT_EQ(form_matrix(dict).f, 6);
    EXPECT_EQ(form_matrix(QPDFObjectHandle::parse("<< /Matrix [1 2 3 4 5] >>")).a, 1);
    EXPECT_EQ(form_matrix(QPDFObjectHandle::parse("<< /Matrix [9 2 3 4 5 /x] >>")).a, 1);
}
