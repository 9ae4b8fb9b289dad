/*
 * Writes a PDF whose pages, link and optional text field are tied to a structure tree. The ids of
 * the objects that refer to each other are reserved in a tagged_build before any body is written.
 * The two sides meet through key(): add_pages() puts a key on each page and annotation, and
 * add_structure() files the matching element under the same key in the parent tree. The numbering
 * must therefore stay the same in both: page i takes i, the link takes the page count, the field
 * one more.
 */
#include "support/tagged_fixtures.h"

#include <vector>

#include "support/pdf_objects.h"

namespace fs = std::filesystem;

namespace fixtures {

namespace {

// With first_key 100 and 3 pages, the pages have 100 to 102, the link 103, the field 104, and the
// next free key is 105.
std::string key(const tagged_source& source, long long n) { return std::to_string(source.first_key + n); }

struct tagged_build {
    pdf_objects pdf;
    int pages_id = 0;
    std::vector<int> page_ids;
    int link = 0;
    int field = 0;  // 0 when there is none
};

std::string metadata(const tagged_source& source) {
    std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        source.label + "</rdf:li></rdf:Alt></dc:title></rdf:Description>\n";
    // "2B" is split into part 2, written as an attribute, and conformance B, written as an
    // element, so a reader of this metadata has to cope with both XMP forms.
    if (!source.pdfa.empty())
        xmp += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"" +
               source.pdfa.substr(0, 1) + "\">\n<pdfaid:conformance>" + source.pdfa.substr(1) +
               "</pdfaid:conformance></rdf:Description>\n";
    return xmp + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The elements, the parent tree over two leaves, the root; returns the root.
int add_structure(tagged_build& b, const tagged_source& source) {
    // Root and document come first because the elements name the document as their parent before
    // its list of kids is complete.
    int root = b.pdf.reserve();
    int document = b.pdf.reserve();
    // The text of the two parent-tree leaves: early gets the first page alone, late everything
    // after it. Three pages from key 0 give 0 in early and 1, 2 and the link's 3 in late.
    std::string kids, early, late;
    for (int i = 0; i < source.pages; ++i) {
        // /K 0 points at the content marked /MCID 0 on that page, so it has to agree with the
        // stream written in add_pages().
        int element = b.pdf.add("<< /Type /StructElem /S /Heading /P " + ref(document) + " /Pg " + ref(b.page_ids[i]) +
                                " /K 0 /T (" + source.label + " p" + std::to_string(i + 1) + ") >>");
        kids += ref(element) + " ";
        (i == 0 ? early : late) += key(source, i) + " [" + ref(element) + "] ";
    }
    // An annotation is not marked content, so the element reaches it through an object reference
    // (/OBJR).
    int link = b.pdf.add("<< /Type /StructElem /S /Link /P " + ref(document) + " /Pg " + ref(b.page_ids[0]) +
                         " /K << /Type /OBJR /Obj " + ref(b.link) + " /Pg " + ref(b.page_ids[0]) + " >> >>");
    kids += ref(link);
    // Makes the tree a cycle: a walk that does not remember where it has been would never end.
    if (source.looped) kids += " " + ref(document);
    // An annotation's key leads straight to its element, while a page's key leads to an array
    // indexed by /MCID.
    late += key(source, source.pages) + " " + ref(link);
    if (b.field) {
        int form = b.pdf.add("<< /Type /StructElem /S /Form /P " + ref(document) + " /Pg " + ref(b.page_ids[0]) +
                             " /K << /Type /OBJR /Obj " + ref(b.field) + " /Pg " + ref(b.page_ids[0]) + " >> >>");
        kids += " " + ref(form);
        late += " " + key(source, source.pages + 1) + " " + ref(form);
    }
    b.pdf.set(document,
              "<< /Type /StructElem /S /Document /P " + ref(root) + " /ID (main) /C /Box /K [" + kids + "] >>");
    int first = b.pdf.add("<< /Nums [" + early + "] /Limits [" + key(source, 0) + " " + key(source, 0) + "] >>");
    // Never an empty leaf: with a single page, key 1 is the link's.
    int second =
        b.pdf.add("<< /Nums [" + late + "] /Limits [" + key(source, 1) + " " + key(source, source.pages + 1) + "] >>");
    // The default next key is the page count plus 2, past the field's key whether or not there is
    // a field. The name /Box here and (main) in /IDTree must match /C and /ID on the document
    // element.
    b.pdf.set(root, "<< /Type /StructTreeRoot /K " + ref(document) + " /ParentTree << /Kids [" + ref(first) + " " +
                        (source.looped ? ref(first) + " " : "") + ref(second) + "] >> /ParentTreeNextKey " +
                        (source.next_key.empty() ? key(source, source.pages + 2) : source.next_key) +
                        " /RoleMap << /Heading /" + source.heading + " " + source.more_roles + " >> /ClassMap << /Box << /O /Layout /Padding " + std::to_string(source.padding) +
                        " >> >> /IDTree << /Names [(main) " + ref(document) + "] >> >>");
    return root;
}

void add_pages(tagged_build& b, const tagged_source& source) {
    int font = b.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // With stray_keys on an untagged source the keys are written although the catalog has no
    // structure tree for them to lead into.
    bool keys = source.tagged || source.stray_keys;
    std::string kids;
    for (int i = 0; i < source.pages; ++i) {
        std::string text = source.label + " p" + std::to_string(i + 1);
        // The marks are written for untagged sources too; only the keys and the tree depend on the
        // flags.
        int content =
            b.pdf.add(stream("", "/Heading << /MCID 0 >> BDC BT /F1 24 Tf 30 150 Td (" + text + ") Tj ET EMC"));
        std::string page = "<< /Type /Page /Parent " + ref(b.pages_id) + " /Contents " + ref(content) +
                           " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) + " >> >>";
        if (keys) page += " /StructParents " + key(source, i);
        if (i == 0) page += " /Annots [" + ref(b.link) + (b.field ? " " + ref(b.field) : std::string()) + "]";
        b.pdf.set(b.page_ids[i], page + " >>");
        kids += ref(b.page_ids[i]) + " ";
    }
    b.pdf.set(b.link, "<< /Type /Annot /Subtype /Link /Rect [50 100 130 130] /Border [0 0 0] /Dest [" +
                          ref(b.page_ids.back()) + " /Fit]" +
                          (keys ? " /StructParent " + key(source, source.pages) : std::string()) + " >>");
    if (b.field)
        b.pdf.set(b.field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (" + source.label +
                               ") /Rect [300 600 500 630] /F 4 /P " + ref(b.page_ids[0]) +
                               (keys ? " /StructParent " + key(source, source.pages + 1) : std::string()) + " >>");
    b.pdf.set(b.pages_id, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(source.pages) + " >>");
}

// Metadata is added to every source, the output intent only with a PDF/A declaration. The result
// continues the catalog's open dictionary, hence the leading space.
std::string pdfa_entries(tagged_build& b, const tagged_source& source) {
    std::string entries = " /Metadata " + ref(b.pdf.add(stream("/Type /Metadata /Subtype /XML", metadata(source))));
    if (source.pdfa.empty()) return entries;
    int profile = b.pdf.add(stream("/N 3", source.profile));
    return entries + " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) " +
           "/DestOutputProfile " + ref(profile) + " >>]";
}

}  // namespace

void make_tagged_pdf(const fs::path& file, const tagged_source& source) {
    tagged_build b;
    int catalog = b.pdf.reserve();
    b.pages_id = b.pdf.reserve();
    for (int i = 0; i < source.pages; ++i) b.page_ids.push_back(b.pdf.reserve());
    // Reserved before add_pages(), which lists the link on page 1 and then gives it its body.
    b.link = b.pdf.reserve();
    // Ids start at 1, so a field left at 0 can mean that there is none.
    if (source.field) b.field = b.pdf.reserve();
    add_pages(b, source);
    std::string entries = "/Type /Catalog /Pages " + ref(b.pages_id) + pdfa_entries(b, source);
    if (b.field) entries += " /AcroForm << /Fields [" + ref(b.field) + "] >>";
    if (!source.lang.empty()) entries += " /Lang (" + source.lang + ")";
    if (source.tagged) entries += " /MarkInfo << /Marked true >> /StructTreeRoot " + ref(add_structure(b, source));
    b.pdf.set(catalog, "<< " + entries + " >>");
    b.pdf.save(file);
}

}  // namespace fixtures
