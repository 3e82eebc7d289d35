#include "Split.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <functional>
#include <regex>
#include <set>

#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

using Labels = std::vector<std::string>;

TEST(SplitDocument, WritesOnePartPerRangeInRangeOrder) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 3);
    auto parts = split_document(dir / "report.pdf", dir / "parts", {{1, 2}, {3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    ASSERT_EQ(*parts, (std::vector<fs::path>{dir / "parts/report-part-1.pdf", dir / "parts/report-part-2.pdf"}));
    EXPECT_EQ(page_labels((*parts)[0]), (Labels{"P1", "P2"}));
    EXPECT_EQ(page_labels((*parts)[1]), (Labels{"P3"}));
}

TEST(SplitDocument, TakenNamesGetANumberEachPartOnItsOwn) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 3);
    write_text(dir / "report-part-1.pdf", "someone else's");
    fs::create_directory(dir / "report-part-1-2.pdf");  // a folder takes a name too
    auto parts = split_document(dir / "report.pdf", dir.path(), {{1}, {2, 3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(*parts, (std::vector<fs::path>{dir / "report-part-1-3.pdf", dir / "report-part-2.pdf"}));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

TEST(SplitDocument, EmptyRangeListWritesNothing) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 1);
    auto parts = split_document(dir / "report.pdf", dir / "never", {}, std::nullopt);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->empty());
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(SplitDocument, RefusesAnInputWithoutAUsableStem) {
    TestFolder dir;
    EXPECT_EQ(split_document(dir.path() / "", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
    EXPECT_EQ(split_document(dir / "bad\xff.pdf", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
}

// A split that fails part-way removes the parts it wrote, and only those.
TEST(SplitDocument, AFailedPartRemovesTheEarlierPartsAndNothingElse) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 2);
    write_text(dir / "report-part-1.pdf", "someone else's");
    auto failed = split_document(dir / "report.pdf", dir.path(), {{1}, {}}, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Invalid page selection");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");

    // Running out of names is such a failure too.
    write_text(dir / "report-part-2.pdf", "");
    for (int k = 2; k <= 9999; ++k) write_text(dir / ("report-part-2-" + std::to_string(k) + ".pdf"), "");
    auto exhausted = split_document(dir / "report.pdf", dir.path(), {{1}, {2}}, std::nullopt);
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "Could not find an available split output name");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

TEST(SplitDocument, EncryptedInputGivesUnencryptedParts) {
    TestFolder dir;
    write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"user", "owner"});
    EXPECT_EQ(split_document(dir / "locked.pdf", dir.path(), {{1}}, std::nullopt).error(),
              "encrypted_pdf|Password required");
    auto parts = split_document(dir / "locked.pdf", dir.path(), {{2}, {1}}, "user");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(page_labels((*parts)[0]), (Labels{"P2"}));
    EXPECT_EQ(page_labels((*parts)[1]), (Labels{"P1"}));
}

namespace {

using Handle = QPDFObjectHandle;

Handle fit(Handle page) { return Handle::newArray(std::vector<Handle>{page, Handle::newName("/Fit")}); }

Handle go_to(Handle dest) {
    Handle action = Handle::parse("<< /S /GoTo >>");
    action.replaceKey("/D", dest);
    return action;
}

Handle link(const std::string& key, Handle value) {
    Handle annot = Handle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    annot.replaceKey(key, value);
    return annot;
}

// Six labelled pages that point at each other in every way readers follow:
// page 1 links to pages 1 to 6 (directly, through a GoTo action, through
// both kinds of named destination), page 2 links to page 3, and an outline
// entry "Page k" leads to each page k (entry 3 nested under entry 2), and
// the document opens at page 2.
void write_linked_pdf(const fs::path& path) {
    PdfFactory factory;
    QPDF& pdf = factory.pdf();
    Handle font = pdf.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    std::vector<Handle> p;
    for (int i = 1; i <= 6; ++i) {
        p.push_back(factory.add_page(label_content(i)));
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/F1", font);
        p.back().getKey("/Resources").replaceKey("/Font", fonts);
    }
    auto indirect = [&](Handle object) { return pdf.makeIndirectObject(object); };
    p[0].replaceKey("/Annots", Handle::newArray(std::vector<Handle>{
                                   indirect(link("/Dest", fit(p[0]))), link("/Dest", fit(p[1])),
                                   indirect(link("/A", go_to(fit(p[2])))), indirect(link("/Dest", Handle::newString("chap4"))),
                                   indirect(link("/Dest", Handle::newName("/sec5"))), indirect(link("/Dest", fit(p[5]))),
                                   indirect(link("/A", go_to(Handle::newString("chap1"))))}));
    p[1].replaceKey("/Annots", Handle::newArray(std::vector<Handle>{indirect(link("/Dest", fit(p[2])))}));

    Handle root = pdf.getRoot();
    Handle tree = Handle::newArray();
    for (auto [name, page] : {std::pair{"chap1", 0}, {"chap3", 2}, {"chap4", 3}}) {
        tree.appendItem(Handle::newString(name));
        tree.appendItem(fit(p[page]));
    }
    Handle names = Handle::newDictionary();
    names.replaceKey("/Names", tree);
    root.replaceKey("/Names", Handle::parse("<< >>"));
    root.getKey("/Names").replaceKey("/Dests", indirect(names));
    Handle dests = Handle::newDictionary();
    dests.replaceKey("/sec2", fit(p[1]));
    Handle sec5 = Handle::newDictionary();
    sec5.replaceKey("/D", fit(p[4]));
    dests.replaceKey("/sec5", sec5);
    root.replaceKey("/Dests", indirect(dests));

    Handle outlines = indirect(Handle::parse("<< /Type /Outlines >>"));
    std::vector<Handle> entries;
    const std::vector<std::pair<std::string, Handle>> targets = {
        {"/Dest", fit(p[0])}, {"/Dest", Handle::newName("/sec2")}, {"/A", go_to(Handle::newString("chap3"))},
        {"/A", go_to(fit(p[3]))}, {"/Dest", Handle::newName("/sec5")}, {"/Dest", fit(p[5])}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Handle entry = indirect(Handle::newDictionary());
        entry.replaceKey("/Title", Handle::newString("Page " + std::to_string(i + 1)));
        entry.replaceKey(targets[i].first, targets[i].second);
        entries.push_back(entry);
    }
    auto chain = [](Handle parent, std::vector<Handle> kids) {
        for (std::size_t i = 0; i < kids.size(); ++i) {
            kids[i].replaceKey("/Parent", parent);
            if (i > 0) kids[i].replaceKey("/Prev", kids[i - 1]);
            if (i + 1 < kids.size()) kids[i].replaceKey("/Next", kids[i + 1]);
        }
        parent.replaceKey("/First", kids.front());
        parent.replaceKey("/Last", kids.back());
        parent.replaceKey("/Count", Handle::newInteger(static_cast<long long>(kids.size())));
    };
    chain(outlines, {entries[0], entries[1], entries[3], entries[4], entries[5]});
    chain(entries[1], {entries[2]});
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/OpenAction", go_to(fit(p[1])));
    factory.save(path);
}

// The labels that any stream of the file shows, pages or not.
std::set<std::string> labels_in_file(QPDF& pdf) {
    std::set<std::string> labels;
    static const std::regex label(R"(\((P\d+)\))");
    for (auto& object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        auto data = object.getStreamData();
        std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it) labels.insert((*it)[1]);
    }
    return labels;
}

std::size_t page_objects_in_file(QPDF& pdf) {
    std::size_t count = 0;
    for (auto& object : pdf.getAllObjects())
        if (object.isDictionary() && object.getKey("/Type").isName() && object.getKey("/Type").getName() == "/Page")
            ++count;
    return count;
}

// Outline titles with whether the entry still leads somewhere, in reading order.
std::vector<std::pair<std::string, bool>> outline_entries(QPDF& pdf) {
    std::vector<std::pair<std::string, bool>> entries;
    std::function<void(Handle)> walk = [&](Handle entry) {
        for (; entry.isDictionary(); entry = entry.getKey("/Next")) {
            entries.emplace_back(entry.getKey("/Title").getStringValue(),
                                 entry.hasKey("/Dest") || entry.hasKey("/A"));
            walk(entry.getKey("/First"));
        }
    };
    walk(pdf.getRoot().getKey("/Outlines").getKey("/First"));
    return entries;
}

std::vector<std::string> named_destinations(QPDF& pdf) {
    std::vector<std::string> names;
    for (auto& key : pdf.getRoot().getKey("/Dests").getKeys()) names.push_back(key);
    QPDFNameTreeObjectHelper tree(pdf.getRoot().getKey("/Names").getKey("/Dests"), pdf);
    for (auto& [key, value] : tree) names.push_back(key);
    return names;
}

}  // namespace

// Links, outline entries and named destinations that lead to pages a part
// lacks must not carry those pages (and all they draw) into the part; the
// ones that lead to its own pages keep working.
TEST(SplitDocument, PartsCarryNoPageTheyDoNotShow) {
    TestFolder dir;
    write_linked_pdf(dir / "book.pdf");
    auto parts = split_document(dir / "book.pdf", dir.path(), {{1}, {2, 3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    for (auto& part : *parts) expect_sound_pdf(part);

    QPDF first;
    load_pdf(first, (*parts)[0]);
    EXPECT_EQ(labels_in_file(first), (std::set<std::string>{"P1"}));
    EXPECT_EQ(page_objects_in_file(first), 1u);
    Handle page1 = first.getAllPages().at(0);
    Handle links = page1.getKey("/Annots");
    ASSERT_EQ(links.getArrayNItems(), 2);  // to itself, directly and by name
    EXPECT_EQ(links.getArrayItem(0).getKey("/Dest").getArrayItem(0).getObjGen(), page1.getObjGen());
    EXPECT_EQ(links.getArrayItem(1).getKey("/A").getKey("/D").getUTF8Value(), "chap1");
    EXPECT_EQ(outline_entries(first), (std::vector<std::pair<std::string, bool>>{
                                          {"Page 1", true}, {"Page 2", false}, {"Page 3", false},
                                          {"Page 4", false}, {"Page 5", false}, {"Page 6", false}}));
    EXPECT_EQ(named_destinations(first), (std::vector<std::string>{"chap1"}));
    EXPECT_FALSE(first.getRoot().hasKey("/OpenAction"));

    QPDF second;
    load_pdf(second, (*parts)[1]);
    EXPECT_EQ(labels_in_file(second), (std::set<std::string>{"P2", "P3"}));
    EXPECT_EQ(page_objects_in_file(second), 2u);
    auto pages = second.getAllPages();
    Handle to_page3 = pages.at(0).getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
    EXPECT_EQ(to_page3.getObjGen(), pages.at(1).getObjGen());
    EXPECT_EQ(outline_entries(second), (std::vector<std::pair<std::string, bool>>{
                                           {"Page 1", false}, {"Page 2", true}, {"Page 3", true},
                                           {"Page 4", false}, {"Page 5", false}, {"Page 6", false}}));
    EXPECT_EQ(named_destinations(second), (std::vector<std::string>{"/sec2", "chap3"}));
    EXPECT_EQ(second.getRoot().getKey("/OpenAction").getKey("/D").getArrayItem(0).getObjGen(), pages.at(0).getObjGen());
}
