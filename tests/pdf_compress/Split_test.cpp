/*
 * Checks split_document, which writes each given list of pages of a PDF as a file of its own. The
 * first tests cover output names, passwords and the cleanup after a failure. The later ones build
 * documents whose pages refer to each other, split them, load the parts with qpdf and walk their
 * objects for anything left of a page that is not in the part. Pages draw labels such as P1, so a
 * label found in any stream betrays the page it came from. The builders rely on copies of a
 * QPDFObjectHandle sharing one object: a dictionary can be filled in after others already refer to
 * it.
 */
#include "Split.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <cstdio>
#include <functional>
#include <regex>
#include <set>

#include "FileSizeLimit.h"
#include "Organize.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

using Labels = std::vector<std::string>;

TEST(SplitDocument, WritesOnePartPerRangeInRangeOrder) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 3);
    // Page numbers start at 1. The number in the file name counts the ranges, not the pages, so
    // page 3 alone ends up in part 2, and the missing folder is created on the way.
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
    // Part 1 finds the plain name and number 2 taken and settles on 3. Part 2 finds its plain name
    // free and keeps it, so the number is not carried from one part to the next.
    auto parts = split_document(dir / "report.pdf", dir.path(), {{1}, {2, 3}}, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(*parts, (std::vector<fs::path>{dir / "report-part-1-3.pdf", dir / "report-part-2.pdf"}));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

TEST(SplitDocument, EmptyRangeListWritesNothing) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 1);
    // No ranges is a success with an empty list, and the output folder is not even created.
    auto parts = split_document(dir / "report.pdf", dir / "never", {}, std::nullopt);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->empty());
    EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(SplitDocument, RefusesAnInputWithoutAUsableStem) {
    TestFolder dir;
    // Appending an empty component leaves a path that ends in a separator, so its file name, and
    // with it the stem, is empty.
    EXPECT_EQ(split_document(dir.path() / "", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
    // This file was never written, yet the error is about its name: the name is checked before the
    // input is opened. The image export replaces such a stem with a fixed one; a split refuses it.
    EXPECT_EQ(split_document(dir / "bad\xff.pdf", dir.path(), {{1}}, std::nullopt).error(), "Invalid file name");
}

// A split that fails part-way removes the parts it wrote, and only those.
TEST(SplitDocument, AFailedPartRemovesTheEarlierPartsAndNothingElse) {
    TestFolder dir;
    write_labelled_pdf(dir / "report.pdf", 2);
    write_text(dir / "report-part-1.pdf", "someone else's");
    // The second range holds no page, which is an error, unlike an empty list of ranges. Part 1
    // belongs at report-part-1-2.pdf because its plain name is taken, so that is the file that
    // must not remain.
    auto failed = split_document(dir / "report.pdf", dir.path(), {{1}, {}}, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Invalid page selection");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");

    // Running out of names is such a failure too.
    write_text(dir / "report-part-2.pdf", "");
    // With the plain name and the numbers 2 to 9999, all 9999 names that part 2 may try are taken.
    // Part 1 still finds number 2 free, so there is again an earlier part to remove.
    for (int k = 2; k <= 9999; ++k) write_text(dir / ("report-part-2-" + std::to_string(k) + ".pdf"), "");
    auto exhausted = split_document(dir / "report.pdf", dir.path(), {{1}, {2}}, std::nullopt);
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "Could not find an available split output name");
    EXPECT_FALSE(fs::exists(dir / "report-part-1-2.pdf"));
    EXPECT_EQ(read_bytes(dir / "report-part-1.pdf"), "someone else's");
}

// A file moved over a part written earlier, before a later part fails (here:
// it passes a file-size limit), is not that part: it stays.
TEST(SplitDocument, AFileMovedOverAWrittenPartStaysWhenALaterPartFails) {
    TestFolder dir;
    PdfFactory factory;
    factory.add_page(label_content(1));
    // The photo makes the part with page 2 larger than 64 KiB, while the part with page 1 holds
    // just a short text and fits.
    factory.add_image_page(factory.add_image(photo_like(1200, 900), ImageEncoding::DCT, 95), 300, 225);
    factory.save(dir / "report.pdf");
    write_text(dir / "mine.pdf", "the user's own file");
    EXPECT_TRUE(run_with_file_size_limit(
        64 * 1024,
        [&] {
            auto parts = split_document(dir / "report.pdf", dir / "parts", {{1}, {2}}, std::nullopt);
            // The system error arrives here without a kind in front of it, whereas the image
            // export puts image_error before the same text.
            if (!parts && parts.error() == "File too large (os error 27)") return true;
            std::fprintf(stderr, "%s\n", parts ? "split" : parts.error().c_str());
            return false;
        },
        Swap{dir / "mine.pdf", dir / "parts/report-part-1.pdf"}));
    EXPECT_EQ(read_bytes(dir / "parts/report-part-1.pdf"), "the user's own file");
    // One entry means the incomplete second part is gone and the moved file is all that remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "parts"), {}), 1);
}

TEST(SplitDocument, EncryptedInputGivesUnencryptedParts) {
    TestFolder dir;
    write_labelled_pdf(dir / "locked.pdf", 2, PdfEncryption{"user", "owner"});
    EXPECT_EQ(split_document(dir / "locked.pdf", dir.path(), {{1}}, std::nullopt).error(),
              "encrypted_pdf|Password required");
    // The ranges run against the page order, so the labels also show that parts follow the ranges.
    // page_labels gets no password, so the parts have to open without one.
    auto parts = split_document(dir / "locked.pdf", dir.path(), {{2}, {1}}, "user");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(page_labels((*parts)[0]), (Labels{"P2"}));
    EXPECT_EQ(page_labels((*parts)[1]), (Labels{"P1"}));
}

namespace {

using Handle = QPDFObjectHandle;

// An explicit destination refers to the page object itself in its first item. Such a reference is
// enough to pull the whole page into any file that the destination is written to.
Handle fit(Handle page) { return Handle::newArray(std::vector<Handle>{page, Handle::newName("/Fit")}); }

// dest can be an explicit array, a string looked up in the name tree or a name looked up in the
// Dests dictionary.
Handle go_to(Handle dest) {
    Handle action = Handle::parse("<< /S /GoTo >>");
    action.replaceKey("/D", dest);
    return action;
}

// The annotation is returned as a direct object. Callers make it indirect where they want to, so
// both forms can occur in an Annots array. The key is /Dest for a destination and /A for an
// action.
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
// Pages labelled P1.. that share one font.
std::vector<Handle> add_labelled_pages(PdfFactory& factory, int count) {
    Handle font = factory.pdf().makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    std::vector<Handle> pages;
    for (int i = 1; i <= count; ++i) {
        pages.push_back(factory.add_page(label_content(i)));
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/F1", font);
        // getKey returns a handle to the page's own resource dictionary, so the change reaches the
        // page without setting /Resources again.
        pages.back().getKey("/Resources").replaceKey("/Font", fonts);
    }
    return pages;
}

void write_linked_pdf(const fs::path& path) {
    PdfFactory factory;
    QPDF& pdf = factory.pdf();
    std::vector<Handle> p = add_labelled_pages(factory, 6);
    auto indirect = [&](Handle object) { return pdf.makeIndirectObject(object); };
    // Seven links: to pages 1 to 6 in order, then to page 1 again by the name chap1. The second
    // one is left as a direct dictionary. In a part with page 1 alone, the first and the last are
    // the two that still have a target.
    p[0].replaceKey("/Annots", Handle::newArray(std::vector<Handle>{
                                   indirect(link("/Dest", fit(p[0]))), link("/Dest", fit(p[1])),
                                   indirect(link("/A", go_to(fit(p[2])))), indirect(link("/Dest", Handle::newString("chap4"))),
                                   indirect(link("/Dest", Handle::newName("/sec5"))), indirect(link("/Dest", fit(p[5]))),
                                   indirect(link("/A", go_to(Handle::newString("chap1"))))}));
    p[1].replaceKey("/Annots", Handle::newArray(std::vector<Handle>{indirect(link("/Dest", fit(p[2])))}));

    Handle root = pdf.getRoot();
    Handle tree = Handle::newArray();
    // String names live in a name tree, whose keys have to be sorted, so the list must stay in
    // order. The numbers are indexes into p: chap3 leads to p[2], which is page 3.
    for (auto [name, page] : {std::pair{"chap1", 0}, {"chap3", 2}, {"chap4", 3}}) {
        tree.appendItem(Handle::newString(name));
        tree.appendItem(fit(p[page]));
    }
    Handle names = Handle::newDictionary();
    names.replaceKey("/Names", tree);
    root.replaceKey("/Names", Handle::parse("<< >>"));
    root.getKey("/Names").replaceKey("/Dests", indirect(names));
    // Name objects are looked up in a separate dictionary under the catalog. Its values come in
    // two shapes, a bare array for sec2 and a dictionary with /D for sec5, and both have to be
    // understood.
    Handle dests = Handle::newDictionary();
    dests.replaceKey("/sec2", fit(p[1]));
    Handle sec5 = Handle::newDictionary();
    sec5.replaceKey("/D", fit(p[4]));
    dests.replaceKey("/sec5", sec5);
    root.replaceKey("/Dests", indirect(dests));

    Handle outlines = indirect(Handle::parse("<< /Type /Outlines >>"));
    std::vector<Handle> entries;
    // Entry i leads to page i + 1, through a different mix of direct, named and action targets, so
    // that every outline title can be compared with the page of the same number.
    const std::vector<std::pair<std::string, Handle>> targets = {
        {"/Dest", fit(p[0])}, {"/Dest", Handle::newName("/sec2")}, {"/A", go_to(Handle::newString("chap3"))},
        {"/A", go_to(fit(p[3]))}, {"/Dest", Handle::newName("/sec5")}, {"/Dest", fit(p[5])}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Handle entry = indirect(Handle::newDictionary());
        entry.replaceKey("/Title", Handle::newString("Page " + std::to_string(i + 1)));
        entry.replaceKey(targets[i].first, targets[i].second);
        entries.push_back(entry);
    }
    // Ties the entries into the doubly linked list that outlines use: the first has no Prev, the
    // last no Next. kids must not be empty, since front and back are read unconditionally.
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
    // Entry 3, at index 2, is missing here because it hangs under entry 2 in the next call. Read
    // with children straight after their parent, the titles still run from 1 to 6.
    chain(outlines, {entries[0], entries[1], entries[3], entries[4], entries[5]});
    chain(entries[1], {entries[2]});
    root.replaceKey("/Outlines", outlines);
    // Opening at page 2 gives both outcomes: the action has to go from a part without that page
    // and stay in a part that has it.
    root.replaceKey("/OpenAction", go_to(fit(p[1])));
    factory.save(path);
}

// The labels that any stream of the file shows, pages or not.
std::set<std::string> labels_in_file(QPDF& pdf) {
    std::set<std::string> labels;
    static const std::regex label(R"(\((P\d+)\))");
    // Goes through all objects instead of the page list, so the content of a page that is merely
    // referred to is found as well.
    for (auto& object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        // The data comes back decoded, so compressed content is searched too. qpdf throws for a
        // stream it cannot decode at this level, such as a JPEG image, so use this on documents
        // without such images.
        auto data = object.getStreamData();
        std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it) labels.insert((*it)[1]);
    }
    return labels;
}

std::size_t page_objects_in_file(QPDF& pdf) {
    std::size_t count = 0;
    // Pages outside the page tree count as well, which getAllPages would not show. The exact
    // comparison keeps the tree's own /Pages nodes out, and the name test comes first because a
    // missing Type reads as null.
    for (auto& object : pdf.getAllObjects())
        if (object.isDictionary() && object.getKey("/Type").isName() && object.getKey("/Type").getName() == "/Page")
            ++count;
    return count;
}

// Outline titles with whether the entry still leads somewhere, in reading order.
std::vector<std::pair<std::string, bool>> outline_entries(QPDF& pdf) {
    std::vector<std::pair<std::string, bool>> entries;
    // Siblings are followed in the loop and children by recursion right after their parent, which
    // gives reading order. A missing Next or First reads as null, is no dictionary, and so ends
    // the walk.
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
    // Keys of the dictionary keep their slash, as in /sec2, and keys of the name tree have none,
    // as in chap3, so a result shows which table each name came from.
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
    // All six pages were linked from page 1, so one reference left over would add its label here.
    EXPECT_EQ(labels_in_file(first), (std::set<std::string>{"P1"}));
    EXPECT_EQ(page_objects_in_file(first), 1u);
    Handle page1 = first.getAllPages().at(0);
    Handle links = page1.getKey("/Annots");
    ASSERT_EQ(links.getArrayNItems(), 2);  // to itself, directly and by name
    // Comparing object numbers shows that the link leads to the page in the page tree and not to a
    // second copy of it.
    EXPECT_EQ(links.getArrayItem(0).getKey("/Dest").getArrayItem(0).getObjGen(), page1.getObjGen());
    // The link still goes by name, so it works only as long as chap1 is kept among the named
    // destinations, which is checked below.
    EXPECT_EQ(links.getArrayItem(1).getKey("/A").getKey("/D").getUTF8Value(), "chap1");
    // Entries whose page is missing keep their title and place and lose just their target, so the
    // outline keeps its shape in every part.
    EXPECT_EQ(outline_entries(first), (std::vector<std::pair<std::string, bool>>{
                                          {"Page 1", true}, {"Page 2", false}, {"Page 3", false},
                                          {"Page 4", false}, {"Page 5", false}, {"Page 6", false}}));
    EXPECT_EQ(named_destinations(first), (std::vector<std::string>{"chap1"}));
    // The document opened at page 2, which this part lacks, so the whole entry is gone.
    EXPECT_FALSE(first.getRoot().hasKey("/OpenAction"));

    QPDF second;
    load_pdf(second, (*parts)[1]);
    EXPECT_EQ(labels_in_file(second), (std::set<std::string>{"P2", "P3"}));
    EXPECT_EQ(page_objects_in_file(second), 2u);
    auto pages = second.getAllPages();
    // Page 2's only link goes to page 3. Both are in this part, so it must now point at the part's
    // second page.
    Handle to_page3 = pages.at(0).getKey("/Annots").getArrayItem(0).getKey("/Dest").getArrayItem(0);
    EXPECT_EQ(to_page3.getObjGen(), pages.at(1).getObjGen());
    EXPECT_EQ(outline_entries(second), (std::vector<std::pair<std::string, bool>>{
                                           {"Page 1", false}, {"Page 2", true}, {"Page 3", true},
                                           {"Page 4", false}, {"Page 5", false}, {"Page 6", false}}));
    // One name of each kind survives: sec2 leads to page 2 and chap3 to page 3. The names for
    // pages 1, 4 and 5 are gone.
    EXPECT_EQ(named_destinations(second), (std::vector<std::string>{"/sec2", "chap3"}));
    EXPECT_EQ(second.getRoot().getKey("/OpenAction").getKey("/D").getArrayItem(0).getObjGen(), pages.at(0).getObjGen());
}

namespace {

// The text supplies the constant entries, and the list adds those that refer to existing objects,
// which parsed text could not name without their object numbers. An entry in the list replaces one
// of the same key in the text.
Handle dictionary(const std::string& text, const std::vector<std::pair<std::string, Handle>>& entries) {
    Handle dict = Handle::parse(text);
    for (auto& [key, value] : entries) dict.replaceKey(key, value);
    return dict;
}

// Lets callers pass a braced list of handles without spelling out the vector type.
Handle array(std::vector<Handle> items) { return Handle::newArray(items); }

// Four labelled pages tied together by the document's logical structure, its
// form and one article:
// - structure: an element per page 1 and 2 (page 2's with a marked-content
//   reference into page 3), an element for page 4's widget (object
//   reference), and the parent tree entries of every page and widget;
// - form: field "name" with widgets on pages 1 and 3, field "group" whose
//   child "a" has a widget on page 2 and whose child "b" is itself the
//   widget on page 4, and field "sign", the widget on page 4;
// - an article thread through pages 1, 2 and 4, and one on page 3 alone.
void write_tagged_form_pdf(const fs::path& path) {
    PdfFactory factory;
    QPDF& pdf = factory.pdf();
    auto indirect = [&](Handle object) { return pdf.makeIndirectObject(object); };
    std::vector<Handle> p = add_labelled_pages(factory, 4);
    for (int i = 1; i <= 4; ++i) {
        // The keys 0 to 3 tie each page to its entry in the parent tree built below; the two sets
        // of numbers must agree.
        p[i - 1].replaceKey("/StructParents", Handle::newInteger(i - 1));
        // Every page gets an Annots array up front, because widget appends to it without checking.
        p[i - 1].replaceKey("/Annots", Handle::newArray());
    }
    // Makes a widget on the page with the given index and enters it in that page's Annots, with P
    // pointing back. A negative struct_parent leaves the key out. The caller completes the
    // returned object with its field entries.
    auto widget = [&](int page, int struct_parent) {
        Handle w = indirect(dictionary("<< /Type /Annot /Subtype /Widget /Rect [0 0 50 20] >>", {{"/P", p[page]}}));
        if (struct_parent >= 0) w.replaceKey("/StructParent", Handle::newInteger(struct_parent));
        p[page].getKey("/Annots").appendItem(w);
        return w;
    };
    Handle root = pdf.getRoot();

    Handle name = indirect(Handle::parse("<< /FT /Tx /T (name) >>"));
    // One field with widgets on pages 1 and 3: a part with just one of these pages has to keep the
    // field and lose the other widget.
    Handle name1 = widget(0, -1), name3 = widget(2, -1);
    for (auto w : {name1, name3}) w.replaceKey("/Parent", name);
    name.replaceKey("/Kids", array({name1, name3}));
    // The group survives through either child: through a in a part with page 2, through b in a
    // part with page 4. With neither page it has nothing left and should leave the form.
    Handle group = indirect(Handle::parse("<< /FT /Tx /T (group) >>"));
    Handle a = indirect(dictionary("<< /T (a) >>", {{"/Parent", group}}));
    Handle a2 = widget(1, -1);
    a2.replaceKey("/Parent", a);
    a.replaceKey("/Kids", array({a2}));
    Handle b = widget(3, -1);
    b.replaceKey("/T", Handle::newString("b"));
    b.replaceKey("/Parent", group);
    group.replaceKey("/Kids", array({a, b}));
    // Field and widget in one dictionary, directly under the form. Key 10 stays clear of the
    // pages' keys 0 to 3. The field is also listed in CO, which is one more way to reach page 4.
    Handle sign = widget(3, 10);
    sign.replaceKey("/FT", Handle::newName("/Sig"));
    sign.replaceKey("/T", Handle::newString("sign"));
    root.replaceKey("/AcroForm",
                    dictionary("<< >>", {{"/Fields", array({name, group, sign})}, {"/CO", array({sign})}}));

    Handle tree_root = indirect(Handle::parse("<< /Type /StructTreeRoot >>"));
    Handle document = indirect(dictionary("<< /Type /StructElem /S /Document >>", {{"/P", tree_root}}));
    // kids takes any form that K allows: a marked-content number, a single reference dictionary or
    // an array of these.
    auto element = [&](const std::string& type, Handle page, Handle kids) {
        return indirect(dictionary("<< /Type /StructElem >>", {{"/S", Handle::newName(type)}, {"/P", document},
                                                               {"/Pg", page}, {"/K", kids}}));
    };
    Handle e1 = element("/P", p[0], Handle::newInteger(0));
    // The element belongs to page 2, but its second kid names page 3 through a Pg of its own. A
    // part with page 2 alone would have to keep the element and drop that kid.
    Handle e2 = element("/P", p[1], array({Handle::newInteger(0),
                                           dictionary("<< /Type /MCR /MCID 0 >>", {{"/Pg", p[2]}})}));
    // The object reference leads to the signature widget and from there, through its P, to page 4.
    Handle e4 = element("/Form", p[3], dictionary("<< /Type /OBJR >>", {{"/Obj", sign}}));
    document.replaceKey("/K", array({e1, e2, e4}));
    tree_root.replaceKey("/K", document);
    Handle nums = Handle::newArray();
    // The entries of pages are arrays of elements, and the entry of a widget is the element
    // itself. Key 2 leads to e2 because of its reference into page 3. Page 4 has no marked
    // content, so key 3 holds an empty array.
    for (auto [key, value] :
         {std::pair{0, array({e1})}, {1, array({e2})}, {2, array({e2})}, {3, array({})}, {10, e4}}) {
        nums.appendItem(Handle::newInteger(key));
        nums.appendItem(value);
    }
    tree_root.replaceKey("/ParentTree", indirect(dictionary("<< >>", {{"/Nums", nums}})));
    // The next free key has to lie above the largest one in use, which is 10.
    tree_root.replaceKey("/ParentTreeNextKey", Handle::newInteger(11));
    root.replaceKey("/StructTreeRoot", tree_root);
    root.replaceKey("/MarkInfo", Handle::parse("<< /Marked true >>"));

    auto thread = [&](const std::string& title, std::vector<int> pages) {
        Handle t = indirect(dictionary("<< >>", {{"/I", dictionary("<< >>", {{"/Title", Handle::newString(title)}})}}));
        std::vector<Handle> beads;
        for (int page : pages) {
            beads.push_back(indirect(dictionary("<< /Type /Bead /R [0 0 100 100] >>", {{"/T", t}, {"/P", p[page]}})));
            // A page's B array is created with its first bead, so pages without beads have none.
            if (!p[page].hasKey("/B")) p[page].replaceKey("/B", Handle::newArray());
            p[page].getKey("/B").appendItem(beads.back());
        }
        // Beads form a ring. With three beads, bead 0 has bead 1 as N and bead (0 + 3 - 1) % 3 = 2
        // as V; adding the size first keeps the unsigned index from wrapping. A single bead is its
        // own neighbour on both sides.
        for (std::size_t i = 0; i < beads.size(); ++i) {
            beads[i].replaceKey("/N", beads[(i + 1) % beads.size()]);
            beads[i].replaceKey("/V", beads[(i + beads.size() - 1) % beads.size()]);
        }
        t.replaceKey("/F", beads.front());
        return t;
    };
    root.replaceKey("/Threads", array({thread("Story", {0, 1, 3}), thread("Box", {2})}));
    factory.save(path);
}

// Every widget the form's field tree reaches, and every widget the pages
// list (each naming its own page).
std::set<QPDFObjGen> widgets_of_fields(QPDF& pdf) {
    std::set<QPDFObjGen> widgets;
    std::function<void(Handle)> walk = [&](Handle field) {
        // A Subtype marks a field that is itself a widget, such as b and sign. Pure fields such as
        // name and group have none and are walked through without being counted.
        if (field.getKey("/Subtype").isName()) widgets.insert(field.getObjGen());
        for (auto& kid : field.getKey("/Kids").aitems()) {
            // Each step down is checked in the other direction too, so a kid that still names a
            // dropped or different parent fails the test.
            EXPECT_EQ(kid.getKey("/Parent").getObjGen(), field.getObjGen());
            walk(kid);
        }
    };
    for (auto& field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) walk(field);
    return widgets;
}

// The caller compares this set with the one from the form. A widget found just in the form would
// belong to a removed page, and one found just on a page would have lost its field.
std::set<QPDFObjGen> widgets_on_pages(QPDF& pdf) {
    std::set<QPDFObjGen> widgets;
    for (auto page : pdf.getAllPages())
        for (auto& annotation : page.getKey("/Annots").aitems()) {
            EXPECT_EQ(annotation.getKey("/P").getObjGen(), page.getObjGen());
            widgets.insert(annotation.getObjGen());
        }
    return widgets;
}

// The pages that structure elements and their marked-content and object
// references name, with the parent tree's keys.
std::pair<std::set<QPDFObjGen>, std::set<long long>> structure_pages(QPDF& pdf) {
    std::set<QPDFObjGen> pages;
    // Follows K downwards only. P leads back up and Obj leads to annotations, so leaving them
    // alone keeps the walk inside the structure and lets it end.
    std::function<void(Handle)> walk = [&](Handle kid) {
        if (kid.isArray()) {
            for (auto& item : kid.aitems()) walk(item);
            return;
        }
        // Marked-content numbers and a missing K end the walk here.
        if (!kid.isDictionary()) return;
        if (kid.hasKey("/Pg")) pages.insert(kid.getKey("/Pg").getObjGen());
        walk(kid.getKey("/K"));
    };
    Handle tree_root = pdf.getRoot().getKey("/StructTreeRoot");
    walk(tree_root.getKey("/K"));
    std::set<long long> keys;
    for (auto& [key, value] : QPDFNumberTreeObjectHelper(tree_root.getKey("/ParentTree"), pdf)) keys.insert(key);
    return {pages, keys};
}

// Each thread's title with the labels of its beads' pages, in chain order.
std::vector<std::pair<std::string, Labels>> threads(QPDF& pdf) {
    std::map<QPDFObjGen, std::string> labels;
    int n = 0;
    for (auto page : pdf.getAllPages()) {
        // The label is the page's position in the part, counted from 1, and not the P label it
        // draws.
        labels[page.getObjGen()] = std::to_string(++n);
        for (auto& bead : page.getKey("/B").aitems()) EXPECT_EQ(bead.getKey("/P").getObjGen(), page.getObjGen());
    }
    std::vector<std::pair<std::string, Labels>> result;
    for (auto& thread : pdf.getRoot().getKey("/Threads").aitems()) {
        Labels beads;
        Handle first = thread.getKey("/F");
        Handle bead = first;
        // The ring is followed until it is back at its first bead. The limit of 10 ends the walk
        // when a damaged ring does not return there, and the long result then fails the
        // comparison.
        do {
            EXPECT_EQ(bead.getKey("/T").getObjGen(), thread.getObjGen());
            // Going one step forward and one back has to end at the same bead, which fails if a
            // bead was taken out without joining its neighbours again.
            EXPECT_EQ(bead.getKey("/N").getKey("/V").getObjGen(), bead.getObjGen());
            auto page = labels.find(bead.getKey("/P").getObjGen());
            // A bead on a page outside the part shows as "?", which matches no expected label.
            beads.push_back(page == labels.end() ? "?" : page->second);
            bead = bead.getKey("/N");
        } while (bead.getObjGen() != first.getObjGen() && beads.size() < 10);
        result.emplace_back(thread.getKey("/I").getKey("/Title").getUTF8Value(), beads);
    }
    return result;
}

}  // namespace

// The logical structure, the form and article threads must not carry a page
// a part lacks into it either; what they hold for the part's own pages stays
// and still resolves.
TEST(SplitDocument, StructureFormAndThreadsKeepNoRemovedPage) {
    struct Case {
        std::vector<std::uint32_t> pages;
        std::set<std::string> labels;
        std::vector<std::string> fields;
        std::set<long long> parent_tree_keys;
        std::vector<std::pair<std::string, Labels>> threads;  // bead pages numbered in the part
    };
    // In the last case page 4 comes first, so Story, which runs through pages 1, 2 and 4, loses
    // its middle bead and visits part pages 2 and 1. Keys 0 and 3 belong to the two pages and 10
    // to the signature widget. Fields stay in the order of the form, not of the pages.
    const std::vector<Case> cases = {
        {{1}, {"P1"}, {"name"}, {0}, {{"Story", {"1"}}}},
        {{2, 3}, {"P2", "P3"}, {"name", "group"}, {1, 2}, {{"Story", {"1"}}, {"Box", {"2"}}}},
        {{4, 1}, {"P1", "P4"}, {"name", "group", "sign"}, {0, 3, 10}, {{"Story", {"2", "1"}}}},
    };
    TestFolder dir;
    write_tagged_form_pdf(dir / "tagged.pdf");
    // All ranges go into a single call, so the later parts are also checked after earlier ones
    // were cut from the same document.
    std::vector<std::vector<std::uint32_t>> ranges;
    for (auto& c : cases) ranges.push_back(c.pages);
    auto parts = split_document(dir / "tagged.pdf", dir.path(), ranges, std::nullopt);
    ASSERT_TRUE(parts) << parts.error();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        expect_sound_pdf((*parts)[i]);
        QPDF part;
        load_pdf(part, (*parts)[i]);
        EXPECT_EQ(labels_in_file(part), c.labels);
        EXPECT_EQ(page_objects_in_file(part), c.pages.size());

        EXPECT_EQ(widgets_of_fields(part), widgets_on_pages(part));
        std::vector<std::string> fields;
        for (auto& field : part.getRoot().getKey("/AcroForm").getKey("/Fields").aitems())
            fields.push_back(field.getKey("/T").getUTF8Value());
        EXPECT_EQ(fields, c.fields);

        std::set<QPDFObjGen> kept;
        for (auto& page : part.getAllPages()) kept.insert(page.getObjGen());
        auto [pages, keys] = structure_pages(part);
        // Equality works both ways: no element names a page outside the part, and each page of the
        // part is still named. Page 3 is reached solely through the marked-content reference
        // inside page 2's element.
        EXPECT_EQ(pages, kept);
        EXPECT_EQ(keys, c.parent_tree_keys);

        EXPECT_EQ(threads(part), c.threads);
    }
}

namespace {

Handle uri(const std::string& address) {
    Handle action = Handle::parse("<< /S /URI >>");
    action.replaceKey("/URI", Handle::newString(address));
    return action;
}

// Changes the given action and returns it, so calls can be nested into a chain. next can be one
// action or an array of them.
Handle then(Handle action, Handle next) {
    action.replaceKey("/Next", next);
    return action;
}

// The page numbers (in the part) that explicit destinations lead to, "-"
// for one that leads to no page of the part.
std::string page_of(QPDF& pdf, Handle dest) {
    // Accepts both shapes of a destination, the array and the dictionary with D. Anything else,
    // such as a name that would still need looking up, gives "?".
    if (dest.isDictionary()) dest = dest.getKey("/D");
    if (!dest.isArray() || dest.getArrayNItems() == 0) return "?";
    Handle page = dest.getArrayItem(0);
    auto pages = pdf.getAllPages();
    // Pages are compared by object number. Direct objects have none of their own, so they are
    // ruled out first.
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (page.isIndirect() && pages[i].getObjGen() == page.getObjGen()) return std::to_string(i + 1);
    return "-";
}

// Every entry of every leaf of the Dests name tree, as key and page.
std::vector<std::pair<std::string, std::string>> name_tree_entries(QPDF& pdf) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Reads the nodes as they are stored, without the tree helper, so repeated keys and the order
    // within each leaf stay visible to the caller.
    std::function<void(Handle)> walk = [&](Handle node) {
        for (auto& kid : node.getKey("/Kids").aitems()) walk(kid);
        Handle names = node.getKey("/Names");
        // Keys and values alternate; the bound skips a last key that has no value.
        for (int i = 0; i + 1 < names.getArrayNItems(); i += 2)
            entries.emplace_back(names.getArrayItem(i).getStringValue(), page_of(pdf, names.getArrayItem(i + 1)));
    };
    walk(pdf.getRoot().getKey("/Names").getKey("/Dests"));
    return entries;
}

// The kinds (S) of an action and of those it leads on to through Next, in
// order, each followed by its page when it goes to one.
std::vector<std::string> action_chain(QPDF& pdf, Handle action) {
    std::vector<std::string> kinds;
    // An action is listed before those in its Next, and an array is taken item by item. A go-to to
    // page 1 followed by a web link gives "/GoTo", "1", "/URI".
    std::function<void(Handle)> walk = [&](Handle a) {
        if (a.isArray()) {
            for (auto& item : a.aitems()) walk(item);
            return;
        }
        if (!a.isDictionary()) return;
        kinds.push_back(a.getKey("/S").getName());
        if (a.hasKey("/D")) kinds.push_back(page_of(pdf, a.getKey("/D")));
        walk(a.getKey("/Next"));
    };
    walk(action);
    return kinds;
}

using Strings = std::vector<std::string>;

Handle first_page(QPDF& pdf) { return pdf.getAllPages().at(0); }

}  // namespace

// Part 1 of a four-page document whose first page is tied to the others in
// ways that readers and writers produce: whichever way it is, no other page
// (and nothing it draws) reaches the part, and what leads to page 1 still
// works.
TEST(SplitDocument, NoPathCarriesARemovedPageIntoAPart) {
    // tie adds the references to the four fresh pages before the document is saved, and check
    // looks at what should survive in the part. What must not survive is tested in the same way
    // for all cases in the loop below.
    struct Case {
        const char* name;
        std::function<void(QPDF&, std::vector<Handle>)> tie;
        std::function<void(QPDF&)> check;
    };
    const std::vector<Case> cases = {
        {"a name tree with keys repeated within and across leaves, and out of order",
         [](QPDF& pdf, std::vector<Handle> p) {
             // Takes the entries as given, without sorting them or removing duplicates, and the
             // limits as text, so a leaf can break the order that name trees normally keep.
             auto leaf = [&](std::vector<std::pair<std::string, Handle>> entries, const std::string& limits) {
                 Handle names = Handle::newArray();
                 for (auto& [key, dest] : entries) {
                     names.appendItem(Handle::newString(key));
                     names.appendItem(dest);
                 }
                 return pdf.makeIndirectObject(
                     dictionary("<< >>", {{"/Names", names}, {"/Limits", Handle::parse(limits)}}));
             };
             // One indirect destination is used by entries in three leaves, so it stays in the
             // part if even one of these entries is missed.
             Handle to_page3 = pdf.makeIndirectObject(dictionary("<< >>", {{"/D", fit(p[2])}}));
             Handle tree = pdf.makeIndirectObject(dictionary(
                 "<< >>", {{"/Kids", array({leaf({{"a", fit(p[0])}, {"a", to_page3}, {"b", fit(p[1])}, {"b", fit(p[3])}},
                                                 "[(a) (b)]"),
                                            leaf({{"b", to_page3}, {"c", fit(p[3])}, {"c", fit(p[0])}, {"d", fit(p[1])}},
                                                 "[(b) (d)]"),
                                            // Keys out of byte order, as TeX writes "e-x" before "e(y)".
                                            leaf({{"e-x", fit(p[3])}, {"e(y)", fit(p[1])}, {"e(z)", fit(p[0])}},
                                                 "[(e-x) (e\\(z\\))]"),
                                            leaf({{"f", fit(p[1])}, {"g", to_page3}}, "[(f) (g)]")})}}));
             pdf.getRoot().replaceKey("/Names", dictionary("<< >>", {{"/Dests", tree}}));
             // Links by a repeated name: kept while one of its entries leads to page 1.
             p[0].replaceKey("/Annots", array({link("/Dest", Handle::newString("a")),
                                               link("/Dest", Handle::newString("b")),
                                               link("/A", go_to(Handle::newString("c")))}));
         },
         [](QPDF& part) {
             // Of the repeated names, a keeps its first entry and c its second, since those lead
             // to page 1. All four entries of b and its kin with other pages go, and e(z) stays
             // although its leaf is out of order.
             EXPECT_EQ(name_tree_entries(part), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"c", "1"}, {"e(z)", "1"}}));
             // A leaf left without entries leaves the tree.
             EXPECT_EQ(part.getRoot().getKey("/Names").getKey("/Dests").getKey("/Kids").getArrayNItems(), 3);
             // The link to b is gone because its three entries lead to pages 2, 4 and 3, so no
             // target is left for it.
             Strings links;
             for (auto& annotation : first_page(part).getKey("/Annots").aitems())
                 links.push_back(annotation.hasKey("/Dest") ? annotation.getKey("/Dest").getStringValue()
                                                            : annotation.getKey("/A").getKey("/D").getStringValue());
             EXPECT_EQ(links, (Strings{"a", "c"}));
         }},
        {"actions that lead on through Next",
         [](QPDF& pdf, std::vector<Handle> p) {
             // The opening action goes to page 1 and then branches in three. The first web link
             // has to lose its follow-up to page 3, the go-to to page 2 has to leave the array,
             // and the second web link has to stay.
             pdf.getRoot().replaceKey(
                 "/OpenAction",
                 then(go_to(fit(p[0])), array({then(uri("https://example.org/a"), go_to(fit(p[2]))), go_to(fit(p[1])),
                                               uri("https://example.org/b")})));
             // The link itself opens a web address and remains; only the step after it, to page 4,
             // is cut off.
             p[0].replaceKey("/Annots", array({link("/A", then(uri("https://example.org/c"),
                                                               pdf.makeIndirectObject(go_to(fit(p[3])))))}));
             Handle outlines = pdf.makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 1 >>"));
             // The chain visits pages 1, 3 and 1. Cutting it at page 3 also drops what follows, so
             // a single go-to is expected although the last step led to page 1.
             Handle entry = pdf.makeIndirectObject(dictionary(
                 "<< /Title (Start) >>",
                 {{"/Parent", outlines}, {"/A", then(go_to(fit(p[0])), then(go_to(fit(p[2])), go_to(fit(p[0]))))}}));
             outlines.replaceKey("/First", entry);
             outlines.replaceKey("/Last", entry);
             pdf.getRoot().replaceKey("/Outlines", outlines);
         },
         [](QPDF& part) {
             EXPECT_EQ(action_chain(part, part.getRoot().getKey("/OpenAction")),
                       (Strings{"/GoTo", "1", "/URI", "/URI"}));
             EXPECT_EQ(action_chain(part, first_page(part).getKey("/Annots").getArrayItem(0).getKey("/A")),
                       (Strings{"/URI"}));
             EXPECT_EQ(action_chain(part, part.getRoot().getKey("/Outlines").getKey("/First").getKey("/A")),
                       (Strings{"/GoTo", "1"}));
         },
         },
        {"an annotation that names another page as its own",
         [](QPDF& pdf, std::vector<Handle> p) {
             // The annotation is listed on page 1 but its P names page 2. It has to stay with its
             // text, without page 2 coming along through P.
             p[0].replaceKey("/Annots", array({pdf.makeIndirectObject(dictionary(
                                            "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (note) >>",
                                            {{"/P", p[1]}}))}));
         },
         [](QPDF& part) {
             EXPECT_EQ(first_page(part).getKey("/Annots").getArrayItem(0).getKey("/Contents").getUTF8Value(),
                       "note");
         }},
        {"an entry that nothing looks after",
         [](QPDF&, std::vector<Handle> p) {
             // One reference sits in the page's own open action, the other deep in private data
             // under PieceInfo. Nothing here needs to survive, so check is empty and the label and
             // page counts in the loop decide the case.
             p[0].replaceKey("/AA", dictionary("<< >>", {{"/O", go_to(fit(p[2]))}}));
             p[0].replaceKey("/PieceInfo", dictionary("<< >>", {{"/Editor", dictionary("<< >>", {{"/Other", p[3]}})}}));
         },
         [](QPDF&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        PdfFactory factory;
        // The pages are added while the arguments are evaluated, so they exist by the time tie
        // runs.
        c.tie(factory.pdf(), add_labelled_pages(factory, 4));
        factory.save(dir / "book.pdf");
        auto parts = split_document(dir / "book.pdf", dir.path(), {{1}}, std::nullopt);
        ASSERT_TRUE(parts) << parts.error();
        expect_sound_pdf(parts->at(0));
        QPDF part;
        load_pdf(part, parts->at(0));
        // Applies to every case: labels catch content that came along, and the page count catches
        // a page object even if its content is gone.
        EXPECT_EQ(labels_in_file(part), (std::set<std::string>{"P1"}));
        EXPECT_EQ(page_objects_in_file(part), 1u);
        c.check(part);
    }
}

// Every part is cut from one document, and what a part changes is undone
// before the next: whichever parts came before, each is what organize writes
// of the document opened afresh, with the outline entries, named
// destinations, links, structure elements, fields and beads of its own pages
// that earlier parts left out.
TEST(SplitDocument, EachPartIsWhatTheDocumentAloneGives) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
        std::vector<std::vector<std::uint32_t>> ranges;
    };
    // Range 1 comes back after other parts, so its second copy fails if a cut made for the part in
    // between was not undone. Pages out of order and pages skipped by earlier parts are covered as
    // well.
    const std::vector<Case> cases = {
        {"links, outline and named destinations", write_linked_pdf, {{1}, {2, 3}, {1}, {6, 2}, {5}}},
        {"structure, form and threads", write_tagged_form_pdf, {{1}, {2, 3}, {4, 1}, {1}, {3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder dir;
        c.write(dir / "in.pdf");
        auto parts = split_document(dir / "in.pdf", dir / "parts", c.ranges, std::nullopt);
        ASSERT_TRUE(parts) << parts.error();
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            const fs::path alone = dir / ("alone-" + std::to_string(i + 1) + ".pdf");
            // Each comparison file is made from the input on disk in a call of its own, so nothing
            // done for another part can affect it.
            ASSERT_TRUE(organize_pages(dir / "in.pdf", alone, c.ranges[i], {}, std::nullopt));
            // Equal bytes ask for more than equal pages: object numbering and file identifier must
            // match too. This holds only while neither output depends on the time or on its own
            // path, as the identifier qpdf generates by default would.
            EXPECT_EQ(read_bytes((*parts)[i]), read_bytes(alone)) << "part " << i + 1;
        }
    }
}
