#include "DrawnSize.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

#include "AddressSpace.h"
#include "Filter.h"
#include "ObservedFilters.h"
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
    ContentBudget budget;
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

DrawnSizeMap document_sizes(QPDF& pdf, ContentBudget budget = {}) {
    return collect_document_drawn_sizes(pdf, budget);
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
        DrawnSizeMap sizes = document_sizes(*pdf);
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
    DrawnSizeMap sizes = document_sizes(*pdf);
    ASSERT_EQ(sizes.size(), 300u);
    EXPECT_NEAR(sizes.at(id_of(*pdf, "I299")).width, 309, 1e-6);
}

TEST(DrawnSize, AWalkBeyondItsBudgetLeavesThePagesImagesUnmeasured) {
    // Page 1 draws X and Y plainly; page 2 draws X through `levels` nested
    // forms, each drawing the next `draws` times, every time at another
    // scale (so that no two placements are alike).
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
            for (int i = 0; i < c.draws; ++i)
                content += "q " + std::to_string(c.draws) + " 0 " + std::to_string(i) + " 1 0 0 cm /N Do Q ";
            QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
            resources.getKey("/XObject").replaceKey("/N", inner);
            inner = f.add_form(content, resources);
        }
        f.add_page("q 72 0 0 72 0 0 cm /X Do Q q 36 0 0 36 0 0 cm /Y Do Q", {{"X", x}, {"Y", y}});
        f.add_page("/F Do", {{"F", inner}});
        auto pdf = reloaded(f);
        DrawnSizeMap sizes = document_sizes(*pdf);
        EXPECT_FALSE(sizes.contains(id_of(*pdf, "X"))) << c.levels << " x " << c.draws;
        ASSERT_TRUE(sizes.contains(id_of(*pdf, "Y"))) << c.levels << " x " << c.draws;
        EXPECT_NEAR(sizes.at(id_of(*pdf, "Y")).width, 36, 1e-6);
    }
}

TEST(DrawnSize, EachBudgetCountStopsTheWalk) {
    // A page that draws X through a form, at two scales: the page's 3
    // operators and 26 bytes, the form's 4 and 26 at each scale, and one
    // operator for each draw applied (two of the form, one of X in each).
    auto measures_x = [](const std::string& content, const ContentBudget& budget) {
        PdfFactory f;
        QPDFObjectHandle x = tagged(f.add_image(photo_like(4, 4, 1)), "X");
        QPDFObjectHandle form = f.add_form("q 10 0 0 10 0 0 cm /X Do Q", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/X", x);
        f.add_page(content, {{"F", form}});
        auto pdf = reloaded(f);
        return document_sizes(*pdf, budget).contains(id_of(*pdf, "X"));
    };
    const std::string twice = "/F Do 2 0 0 2 0 0 cm /F Do";
    std::string nested_q;
    for (int i = 0; i < 70000; ++i) nested_q += "q ";
    struct Case {
        std::string what, content;
        ContentBudget budget;
        bool measured;
    } cases[] = {
        {"within", twice, {.form_visits = 2, .operators = 3 + 2 * 4 + 2 + 2, .content_bytes = 26 + 2 * 26}, true},
        {"form visits", twice, {.form_visits = 1}, false},
        {"operators", twice, {.operators = 3 + 2 * 4 + 2 + 2 - 1}, false},
        {"content bytes", twice, {.content_bytes = 26 + 2 * 26 - 1}, false},
        {"graphics states nested too deep", nested_q + "/F Do", {}, false},
    };
    for (auto& c : cases) EXPECT_EQ(measures_x(c.content, c.budget), c.measured) << c.what;
}

TEST(DrawnSize, ContentSharedByPagesIsReadOnce) {
    register_observed_filters();
    const std::string content = "q 72 0 0 72 0 0 cm /X Do Q";
    auto counted = [](QPDFObjectHandle stream, const std::string& data) {
        stream.replaceStreamData(data, QPDFObjectHandle::newName(COUNTED_FILTER), QPDFObjectHandle::newNull());
        return stream;
    };
    // Three pages share one content stream, each with an X of its own; a
    // fourth shows it with X a form that draws Y ten times as large. Each
    // page also draws the logo form L at the same scale, from its own stream.
    PdfFactory f;
    QPDFObjectHandle logo_image = tagged(f.add_image(photo_like(4, 4, 9)), "logo");
    QPDFObjectHandle logo = f.add_form("", QPDFObjectHandle::parse("<< /XObject << >> >>"));
    logo.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/I", logo_image);
    counted(logo, "q 20 0 0 20 0 0 cm /I Do Q");
    QPDFObjectHandle shared;
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle x = i < 3 ? tagged(f.add_image(photo_like(4, 4, i)), "X" + std::to_string(i))
                                   : f.add_form("q 10 0 0 10 0 0 cm /Y Do Q", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        if (i == 3) x.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Y", tagged(f.add_image(photo_like(4, 4, 7)), "Y"));
        QPDFObjectHandle page = f.add_page("", {{"X", x}, {"L", logo}});
        if (i == 0) shared = counted(page.getKey("/Contents"), content);
        QPDFObjectHandle own = counted(QPDFObjectHandle::newStream(&f.pdf()), "/L Do");
        page.replaceKey("/Contents", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{shared, own}));
    }
    auto pdf = reloaded(f);
    const int decodes_before = counted_decodes;
    ContentBudget budget;
    DrawnSizeMap sizes = collect_document_drawn_sizes(*pdf, budget);
    for (const char* tag : {"X0", "X1", "X2"}) {
        ASSERT_TRUE(sizes.contains(id_of(*pdf, tag))) << tag;
        EXPECT_NEAR(sizes.at(id_of(*pdf, tag)).width, 72, 1e-6) << tag;
    }
    ASSERT_TRUE(sizes.contains(id_of(*pdf, "Y")));
    EXPECT_NEAR(sizes.at(id_of(*pdf, "Y")).width, 720, 1e-6);
    ASSERT_TRUE(sizes.contains(id_of(*pdf, "logo")));
    EXPECT_NEAR(sizes.at(id_of(*pdf, "logo")).width, 20, 1e-6);
    // The shared stream is read twice, for X an image and for X a form (with
    // the line feed that joins it to the next); each page's own stream once,
    // and the logo once; the form X on page 4 takes 26 bytes more.
    EXPECT_EQ(counted_decodes - decodes_before, 2 + 4 + 1);
    EXPECT_EQ(ContentBudget{}.content_bytes - budget.content_bytes, 2 * (content.size() + 1) + 4 * 5 + 26 + 26);
    // What is read once is still charged at every use: the 20 operators read
    // (4 in the shared stream, read twice; 1 in each page's own; 4 in the
    // logo; 4 in the form X), and each use applied: an image drawn costs an
    // operator, a form placed an operator and a visit (pages 1 to 3: X, L and
    // L's image; page 4: X, its Y, L and L's image).
    EXPECT_EQ(ContentBudget{}.operators - budget.operators, 20 + 3 * 3 + 4);
    EXPECT_EQ(ContentBudget{}.form_visits - budget.form_visits, 3 * 1 + 2);
}

TEST(DrawnSize, TheBudgetIsTheDocumentsNotEachPages) {
    // Four pages, each drawing an image of its own (page 3 also X0, drawn
    // by page 1) from content of its own: 26 bytes, 4 operators and one
    // draw applied; with the form, 5 bytes, 1 operator and a form visit more.
    // A budget for two pages measures those two; the images of the pages
    // after it keep their stored size, and so does X0.
    struct Case {
        std::string what;
        bool through_form;
        ContentBudget budget;
    } cases[] = {
        {"content bytes", false, {.content_bytes = 2 * 26}},
        {"operators", false, {.operators = 2 * 5}},
        {"form visits", true, {.form_visits = 2}},
    };
    for (auto& c : cases) {
        PdfFactory f;
        QPDFObjectHandle x0;
        for (int i = 0; i < 4; ++i) {
            QPDFObjectHandle x = tagged(f.add_image(photo_like(4, 4, i)), "X" + std::to_string(i));
            if (i == 0) x0 = x;
            const std::string content = "q 72 0 0 72 0 0 cm /X Do Q";
            std::map<std::string, QPDFObjectHandle> xobjects = {{"X", x}, {"Z", x0}};
            if (c.through_form) {
                QPDFObjectHandle form = f.add_form(content + (i == 2 ? " /Z Do" : ""),
                                                   QPDFObjectHandle::parse("<< /XObject << >> >>"));
                for (auto& [name, object] : xobjects) form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/" + name, object);
                f.add_page("/F Do", {{"F", form}});
            } else {
                f.add_page(content + (i == 2 ? " /Z Do" : ""), xobjects);
            }
        }
        auto pdf = reloaded(f);
        DrawnSizeMap sizes = document_sizes(*pdf, c.budget);
        EXPECT_TRUE(sizes.contains(id_of(*pdf, "X1"))) << c.what;
        for (const char* tag : {"X0", "X2", "X3"}) EXPECT_FALSE(sizes.contains(id_of(*pdf, tag))) << c.what << " " << tag;
    }
}

TEST(DrawnSize, ACancelStopsTheWalkInsideALongStream) {
    // The page's content is 40 MiB of spaces and then draws X; the flag is
    // set as the first piece of it is decoded.
    register_observed_filters();
    for (bool cancel_it : {false, true}) {
        PdfFactory f;
        QPDFObjectHandle x = tagged(f.add_image(photo_like(4, 4, 1)), "X");
        QPDFObjectHandle page = f.add_page("", {{"X", x}});
        page.getKey("/Contents").replaceStreamData("q 72 0 0 72 0 0 cm /X Do Q", QPDFObjectHandle::newName(LONG_FILTER),
                                                   QPDFObjectHandle::newNull());
        auto pdf = reloaded(f);
        std::atomic<bool> cancel{false};
        long_content_started = cancel_it ? &cancel : nullptr;
        long_pieces_taken = 0;
        ContentBudget budget;
        DrawnSizeMap sizes = collect_document_drawn_sizes(*pdf, budget, &cancel);
        long_content_started = nullptr;
        if (cancel_it) {
            EXPECT_LE(long_pieces_taken, 2u);
            EXPECT_TRUE(sizes.empty());
        } else {
            EXPECT_EQ(long_pieces_taken, LONG_PIECES);
            EXPECT_TRUE(sizes.contains(id_of(*pdf, "X")));
        }
    }
}
