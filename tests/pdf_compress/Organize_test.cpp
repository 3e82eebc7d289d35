/*
 * Runs page selection on small PDFs written to a temporary folder, then opens the result again
 * with QPDF to see which pages, attributes and links it holds. Most tests go through
 * organize_pages; the shared-object test calls the steps below it, open, prepare and write, so
 * that it can count the objects visited. Page labels P1, P2 and so on show which input page ended
 * up where. Refusals are compared by their exact text. The last tests use heavily shared and very
 * deep structures, where repeated work shows as a wrong count and recursion would exhaust the
 * stack.
 */
#include "Organize.h"

#include <gtest/gtest.h>

#include <functional>

#include "SharedReferences.h"
#include "Split.h"
#include "ToolFixtures.h"
#include "WorkThread.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The caller supplies the QPDF because the returned handle refers to objects it owns, so it must
// live as long as the page is used. The index counts from 0, unlike the page numbers given to
// organize_pages, and at() throws if the output has too few pages.
QPDFObjectHandle output_page(QPDF& pdf, const std::filesystem::path& path, std::size_t index) {
    load_pdf(pdf, path);
    return pdf.getAllPages().at(index);
}

}  // namespace

TEST(PageIdsForNumbers, KeepsOrderAndRepeatsAndSkipsUnknownNumbers) {
    // The object numbers 10, 4 and 7 do not rise with the page numbers, so a result sorted by
    // either would differ. In the list, 3 gives 7, 9 is unknown, 1 gives 10, 3 gives 7 again and 0
    // is unknown, which leaves 7, 10, 7.
    PageMap pages{{1, QPDFObjGen(10, 0)}, {2, QPDFObjGen(4, 0)}, {3, QPDFObjGen(7, 0)}};
    auto ids = page_ids_for_numbers({3, 9, 1, 3, 0}, pages);
    EXPECT_EQ(ids, (std::vector<QPDFObjGen>{QPDFObjGen(7, 0), QPDFObjGen(10, 0), QPDFObjGen(7, 0)}));
}

TEST(OrganizePages, WritesTheListedPagesInListOrder) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 3);
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {3, 1}, {}, std::nullopt));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P3", "P1"}));
    QPDF pdf;
    auto page = output_page(pdf, dir / "out.pdf", 0);
    // The page tree must count the two pages written, not the three of the input.
    EXPECT_EQ(page.getKey("/Parent").getKey("/Count").getIntValue(), 2);
    // The dropped page is not written.
    EXPECT_EQ(read_bytes(dir / "out.pdf").find("(P2)"), std::string::npos);
}

TEST(OrganizePages, RefusesBadSelections) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 5);
    struct Case {
        std::vector<std::uint32_t> pages;
        const char* error;
    } cases[] = {
        {{}, "Invalid page selection"},
        {{0}, "Invalid page selection"},
        {{6}, "Invalid page selection"},
        {{2, 5, 2}, "Duplicate pages are not supported"},
    };
    for (auto& c : cases) {
        auto result = organize_pages(dir / "in.pdf", dir / "out.pdf", c.pages, {}, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    // Checked after all the cases, so no refusal may have left either an output or a .part file
    // beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf.part"));
}

TEST(OrganizePages, PasswordsComeFirstAndTheOutputIsUnencrypted) {
    TestFolder dir;
    write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"user", "owner"});
    // The empty selection would be refused too, so getting the password error here shows that the
    // password is tested before the pages.
    EXPECT_EQ(organize_pages(dir / "locked.pdf", dir / "out.pdf", {}, {}, "wrong").error(),
              "wrong_password|Incorrect PDF password");
    EXPECT_EQ(organize_pages(dir / "locked.pdf", dir / "out.pdf", {1}, {}, std::nullopt).error(),
              "encrypted_pdf|Password required");
    ASSERT_TRUE(organize_pages(dir / "locked.pdf", dir / "out.pdf", {2, 1}, {}, "user"));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_FALSE(is_encrypted(dir / "out.pdf"));
}

TEST(OrganizePages, RotationsAreAbsoluteAndNormalised) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 5);
    struct Case {
        RotationMap rotations;
        long long page1;
    } cases[] = {
        {{{1, -90}}, 270}, {{{1, 450}}, 90}, {{{1, 360}}, 0}, {{{1, 45}}, 45}, {{{9, 90}}, -1}, {{{2, 90}}, -1},
    };
    for (auto& c : cases) {
        std::filesystem::remove(dir / "out.pdf");
        ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {1, 3}, c.rotations, std::nullopt));
        QPDF pdf;
        auto page = output_page(pdf, dir / "out.pdf", 0);
        auto rotate = page.getKey("/Rotate");
        EXPECT_EQ(rotate.isInteger() ? rotate.getIntValue() : -1, c.page1);
    }

    // An earlier rotation is replaced, not added to.
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "turned.pdf", {1}, {{1, 90}}, std::nullopt));
    // The input already has 90, so adding would give 270; the new value must stand alone as 180.
    ASSERT_TRUE(organize_pages(dir / "turned.pdf", dir / "again.pdf", {1}, {{1, 180}}, std::nullopt));
    QPDF pdf;
    EXPECT_EQ(output_page(pdf, dir / "again.pdf", 0).getKey("/Rotate").getIntValue(), 180);
}

// Pages keep what they inherited from intermediate page-tree nodes, which the
// flat output drops: fonts, page size and rotation.
TEST(OrganizePages, PagesUnderIntermediateNodesKeepTheirInheritedAttributes) {
    TestFolder dir;
    write_shaped_pdf(dir / "in.pdf");
    ASSERT_TRUE(organize_pages(dir / "in.pdf", dir / "out.pdf", {4, 1, 3}, {}, std::nullopt));
    EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P4", "P1", "P3"}));
    QPDF pdf;
    load_pdf(pdf, dir / "out.pdf");
    auto root = pdf.getRoot().getKey("/Pages");
    auto pages = pdf.getAllPages();
    for (auto& page : pages) {
        // The output has one level only: the parent of each page is the root node itself.
        EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
        EXPECT_TRUE(inherited(page, "/Resources").getKey("/Font").hasKey("/F1"));
    }
    // Indexes follow the selection {4, 1, 3}, so pages[0] is the input's page 4 and pages[1] its
    // page 1.
    EXPECT_EQ(inherited(pages[0], "/MediaBox").unparse(), "[ 0 0 200 250 ]");
    EXPECT_EQ(inherited(pages[1], "/MediaBox").unparse(), "[ 0 0 300 400 ]");
    EXPECT_EQ(inherited(pages[1], "/Rotate").getIntValue(), 90);
    // A missing rotation and 0 both mean upright, so either passes; what matters is that page 1's
    // 90 does not reach page 4.
    EXPECT_TRUE(inherited(pages[0], "/Rotate").isNull() || inherited(pages[0], "/Rotate").getIntValue() == 0);
    expect_sound_pdf(dir / "out.pdf");
}

TEST(OrganizePages, ReportsABrokenCatalogInTheObjectModelsWords) {
    TestFolder dir;
    // The catalog holds /Pages as a direct dictionary where the PDF format wants a reference.
    write_text(dir / "in.pdf", handmade_pdf({"<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>",
                                             "<< >>", "<< /Type /Page /MediaBox [0 0 200 200] >>"}));
    EXPECT_EQ(organize_pages(dir / "in.pdf", dir / "out.pdf", {1}, {}, std::nullopt).error(),
              "object has wrong type; expected type Reference but found type Dictionary");
}

namespace {

// The kinds (S) of an action and of those it leads on to through Next, in
// order, followed without recursion.
std::vector<std::string> action_kinds(QPDFObjectHandle action) {
    std::vector<std::string> kinds;
    // A missing /Next reads as null and ends the loop. An array of next actions would end it as
    // well, and a ring would never end, so this fits single chains only.
    for (; action.isDictionary(); action = action.getKey("/Next")) kinds.push_back(action.getKey("/S").getName());
    return kinds;
}

}  // namespace

// An object that many others lead to is walked once for a selection, not once
// for every reference to it, and what leads from it to the page left out is
// still cut.
TEST(OrganizePages, WalksAnObjectThatManyLeadToOnce) {
    // The first action and the 30 it leads on to, each a /URI, so no action of another kind may
    // remain in the chain.
    const std::vector<std::string> kept_chain(31, "/URI");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        // Points at the counter of WalkVisits that the case compares. Walking once per reference
        // would give 50 times 31, or 1550 action visits, in the first case instead of 31.
        std::size_t WalkVisits::*kind;
        std::size_t visits;
        std::function<void(QPDF&)> check;
    };
    const std::vector<Case> cases = {
        {"one link listed 50 times, leading on through 30 actions",
         [](const auto& path) { write_shared_action_chain_pdf(path, 50, 30); }, &WalkVisits::actions, 31,
         [&](QPDF& part) {
             QPDFObjectHandle page = part.getAllPages().at(0);
             QPDFObjectHandle links = page.getKey("/Annots");
             ASSERT_EQ(links.getArrayNItems(), 50);
             // Looks at the last of the 50 links, since a walk that skips objects already seen
             // must still leave later references with the finished chain.
             EXPECT_EQ(action_kinds(links.getArrayItem(49).getKey("/A")), kept_chain);
         }},
        {"40 outline entries sharing such an action",
         [](const auto& path) { write_shared_outline_action_pdf(path, 40, 30); }, &WalkVisits::actions, 31,
         [&](QPDF& part) {
             auto entry = part.getRoot().getKey("/Outlines").getKey("/Last");
             EXPECT_EQ(entry.getKey("/Title").getUTF8Value(), "Entry 39");
             EXPECT_EQ(action_kinds(entry.getKey("/A")), kept_chain);
         }},
        {"20 threads sharing a ring of 30 beads, one on the page left out",
         [](const auto& path) { write_shared_bead_ring_pdf(path, 20, 30); }, &WalkVisits::beads, 30,
         [](QPDF& part) {
             auto threads = part.getRoot().getKey("/Threads");
             ASSERT_EQ(threads.getArrayNItems(), 20);
             QPDFObjectHandle page = part.getAllPages().at(0);
             auto first = threads.getArrayItem(19).getKey("/F");
             auto bead = first;
             std::size_t ring = 0;
             // Follows the ring until it returns to its first bead. The bound of 100 ends the loop
             // if the ring was not closed again. Of 30 beads, all visited, 29 remain, and the
             // neighbours of the one cut out must point to each other through /N and /V.
             do {
                 EXPECT_EQ(bead.getKey("/P").getObjGen(), page.getObjGen());
                 EXPECT_EQ(bead.getKey("/N").getKey("/V").getObjGen(), bead.getObjGen());
                 bead = bead.getKey("/N");
             } while (++ring < 100 && bead.getObjGen() != first.getObjGen());
             EXPECT_EQ(ring, 29u);
             EXPECT_EQ(page.getKey("/B").getArrayNItems(), 29);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        c.write(dir / "in.pdf");
        auto document = open_document(dir / "in.pdf", std::nullopt);
        ASSERT_TRUE(document) << document.error();
        // The document is moved into the source, so only the source may be used from here on.
        auto source = prepare_selection_source(std::move(*document));
        ASSERT_TRUE(source) << source.error();
        WalkVisits visits;
        auto written = write_page_selection(*source, dir / "in.pdf", dir / "out.pdf", {1}, {}, ExistingOutput::Replace,
                                            nullptr, true, &visits);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(visits.*c.kind, c.visits);
        expect_sound_pdf(dir / "out.pdf");
        EXPECT_EQ(page_labels(dir / "out.pdf"), (std::vector<std::string>{"P1"}));
        QPDF part;
        load_pdf(part, dir / "out.pdf");
        c.check(part);
    }
}

// A form field tree as deep as a file makes it is walked without recursion:
// it goes with its widget's page and stays whole with it. The work runs on a
// thread with the stack the programs give work on documents, whatever stack
// the test itself was started with.
TEST(OrganizePages, TakesAFieldTreeFiftyThousandLevelsDeep) {
    TestFolder dir;
    write_deep_field_tree_pdf(dir / "deep.pdf", 50000, 2);
    // Filled in by the worker thread and read only after join, so they must be declared outside
    // it.
    Result<void> organized;
    Result<std::vector<std::filesystem::path>> parts;
    auto thread = WorkThread::start([&] {
        organized = organize_pages(dir / "deep.pdf", dir / "first.pdf", {1}, {}, std::nullopt);
        // The widget is on page 2, so the first part takes the whole field tree and the second
        // takes none.
        parts = split_document(dir / "deep.pdf", dir / "parts", {{2}, {1}}, std::nullopt);
    });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    ASSERT_TRUE(organized) << organized.error();
    ASSERT_TRUE(parts) << parts.error();
    // Levels below the form's one field, down to the widget on the only page.
    auto depth = [](const std::filesystem::path& path) {
        // Counts /Kids steps with a loop, as recursion could overflow the test's own stack. No
        // fields at all gives 0. The last field reached is the widget, whose /P must name the
        // output's page.
        QPDF pdf;
        load_pdf(pdf, path);
        auto fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
        if (fields.getArrayNItems() == 0) return std::size_t{0};
        auto field = fields.getArrayItem(0);
        std::size_t levels = 0;
        for (; field.getKey("/Kids").isArray(); field = field.getKey("/Kids").getArrayItem(0)) ++levels;
        EXPECT_EQ(field.getKey("/P").getObjGen(), pdf.getAllPages().at(0).getObjGen());
        return levels;
    };
    EXPECT_EQ(depth(dir / "first.pdf"), 0u);
    EXPECT_EQ(depth((*parts)[0]), 50000u);
    EXPECT_EQ(depth((*parts)[1]), 0u);
}
