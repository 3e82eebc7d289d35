#include "DrawnSize.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

#include "AddressSpace.h"
#include "Filter.h"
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
    WalkBudget budget;
    EXPECT_TRUE(collect_drawn_image_sizes(f.pdf(), content, resources, {}, sizes, path, 0, budget));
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

namespace {

// The factory's document as a reader of the saved file sees it: stream data
// is then read from the file, not from memory. Streams are saved as they are.
std::shared_ptr<QPDF> reloaded(PdfFactory& f) {
    QPDFWriter writer(f.pdf());
    writer.setOutputMemory();
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    static std::shared_ptr<Buffer> bytes;  // the object model reads from these while the document lives
    bytes = writer.getBufferSharedPointer();
    auto pdf = std::make_shared<QPDF>();
    pdf->processMemoryFile("test", reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
    return pdf;
}

// The saved file numbers objects afresh: images are found by a tag of their own.
QPDFObjectHandle tagged(QPDFObjectHandle image, const std::string& tag) {
    image.getDict().replaceKey("/Tag", QPDFObjectHandle::newName("/" + tag));
    return image;
}

QPDFObjGen id_of(QPDF& pdf, const std::string& tag) {
    for (auto& object : pdf.getAllObjects())
        if (object.isStream() && object.getDict().getKey("/Tag").isName() &&
            object.getDict().getKey("/Tag").getName() == "/" + tag)
            return object.getObjGen();
    ADD_FAILURE() << "no image tagged " << tag;
    return {};
}

}  // namespace

TEST(DrawnSize, ContentThatInflatesHugelyIsWalkedInBoundedMemory) {
    PdfFactory f;
    QPDFObjectHandle image = tagged(f.add_image(photo_like(4, 4)), "X");
    QPDFObjectHandle page = f.add_page("", {{"X", image}});
    {
        // 40 MiB of spaces, then a placement, deflated twice: some hundred bytes.
        std::string content(40u << 20, ' ');
        content += "q 72 0 0 72 0 0 cm /X Do Q";
        std::string once = *deflate(content, 9);
        page.getKey("/Contents")
            .replaceStreamData(*deflate(once, 9), QPDFObjectHandle::parse("[/FlateDecode /FlateDecode]"),
                               QPDFObjectHandle::newNull());
    }
    auto pdf = reloaded(f);
    const QPDFObjGen id = id_of(*pdf, "X");
    EXPECT_TRUE(within_address_space(24u << 20, [&] {
        DrawnSizeMap sizes = collect_document_drawn_sizes(*pdf);
        return sizes.contains(id) && std::abs(sizes.at(id).width - 72) < 1e-6;
    }));
}

TEST(DrawnSize, ManyImagesOnALongPageAreAllMeasured) {
    // The page's content is read from the file in pieces while its images are
    // looked up: every one must still be found.
    PdfFactory f;
    std::map<std::string, QPDFObjectHandle> images;
    std::string content;
    for (int i = 0; i < 300; ++i) {
        std::string name = "I" + std::to_string(i);
        images[name] = tagged(f.add_image(photo_like(2, 2, static_cast<std::uint32_t>(i))), name);
        content += "q " + std::to_string(10 + i) + " 0 0 10 0 0 cm /" + name + " Do Q\n";
        for (int j = 0; j < 40; ++j) content += "% " + std::to_string(i * 7919 + j * 104729) + " filler\n";
    }
    QPDFObjectHandle page = f.add_page("", images);
    page.getKey("/Contents").replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    auto pdf = reloaded(f);
    DrawnSizeMap sizes = collect_document_drawn_sizes(*pdf);
    ASSERT_EQ(sizes.size(), 300u);
    EXPECT_NEAR(sizes.at(id_of(*pdf, "I299")).width, 309, 1e-6);
}

TEST(DrawnSize, AWalkBeyondItsBudgetLeavesThePagesImagesUnmeasured) {
    // Page 1 draws X through `levels` nested forms, each drawing the next
    // `draws` times; page 2 draws X and Y plainly.
    struct Case {
        int levels, draws;
    } cases[] = {{12, 4}, {16, 10}};
    for (auto c : cases) {
        PdfFactory f;
        QPDFObjectHandle x = tagged(f.add_image(photo_like(4, 4, 1)), "X");
        QPDFObjectHandle y = tagged(f.add_image(photo_like(4, 4, 2)), "Y");
        QPDFObjectHandle inner = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        inner.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/X", x);
        for (int level = 1; level < c.levels; ++level) {
            std::string content;
            for (int i = 0; i < c.draws; ++i) content += "/N Do ";
            QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
            resources.getKey("/XObject").replaceKey("/N", inner);
            inner = f.add_form(content, resources);
        }
        f.add_page("/F Do", {{"F", inner}});
        f.add_page("q 72 0 0 72 0 0 cm /X Do Q q 36 0 0 36 0 0 cm /Y Do Q", {{"X", x}, {"Y", y}});
        auto pdf = reloaded(f);
        DrawnSizeMap sizes = collect_document_drawn_sizes(*pdf);
        EXPECT_FALSE(sizes.contains(id_of(*pdf, "X"))) << c.levels << " x " << c.draws;
        ASSERT_TRUE(sizes.contains(id_of(*pdf, "Y"))) << c.levels << " x " << c.draws;
        EXPECT_NEAR(sizes.at(id_of(*pdf, "Y")).width, 36, 1e-6);
    }
}

TEST(DrawnSize, EachBudgetCountStopsThePageWalk) {
    // A page that draws X through a form; "/F Do /F Do" takes 2 form visits,
    // 2 + 2 x 4 operators and 11 + 2 x 26 bytes of content.
    auto measures_x = [](const std::string& content, const WalkBudget& budget) {
        PdfFactory f;
        QPDFObjectHandle x = tagged(f.add_image(photo_like(4, 4, 1)), "X");
        QPDFObjectHandle form = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/X", x);
        f.add_page(content, {{"F", form}});
        auto pdf = reloaded(f);
        return collect_document_drawn_sizes(*pdf, budget).contains(id_of(*pdf, "X"));
    };
    std::string nested_q;
    for (int i = 0; i < 70000; ++i) nested_q += "q ";
    struct Case {
        std::string what, content;
        WalkBudget budget;
        bool measured;
    } cases[] = {
        {"within", "/F Do /F Do", {.form_visits = 2, .operators = 10, .content_bytes = 63}, true},
        {"form visits", "/F Do /F Do", {.form_visits = 1}, false},
        {"operators", "/F Do /F Do", {.operators = 9}, false},
        {"content bytes", "/F Do /F Do", {.content_bytes = 62}, false},
        {"graphics states nested too deep", nested_q + "/F Do", {}, false},
    };
    for (auto& c : cases) EXPECT_EQ(measures_x(c.content, c.budget), c.measured) << c.what;
}
