/*
 * Builds small PDFs out of hand-written objects, with each document feature switched on by a field
 * of its document_source. The add_ functions share one document_build: they store complete objects
 * right away, but only collect text for the catalog, the name dictionary and the pages, which are
 * written last. Ids are therefore reserved first, so that objects can refer to pages that do not
 * exist yet. Steps that add to the names must run before /Names is closed, and steps that add to a
 * page before add_pages. The folder makers at the end put each source one folder deeper than the
 * one before.
 */
#include "support/document_fixtures.h"

#include <algorithm>
#include <tuple>

#include "support/pdf_objects.h"

namespace fs = std::filesystem;

namespace fixtures {

namespace {

// A document in the making. The strings are open pieces of dictionaries: `catalog` starts with its
// "<<" and is closed only in make_document_pdf, so each piece must begin with a space or slash to
// stay apart from the text before it.
struct document_build {
    pdf_objects pdf;
    // Reserved before any step runs. page_extra has the same length and order.
    std::vector<int> page_ids;
    std::vector<std::string> page_extra;  // entries each page gets besides the usual
    // Drawn after the first page's own text; each piece brings its own BT and ET.
    std::string page1_content;
    // Ties the tags used in page1_content to their layers. The tags mean nothing without these
    // entries.
    std::string page1_properties;
    std::string catalog;
    std::string names;  // entries of the catalog's /Names
};

// Makes one optional content group per layer, a line of text on page 1 that belongs to it, and the
// catalog entry that sets its state. A source without layers gets no /OCProperties at all.
void add_layers(document_build& b, const document_source& s) {
    if (s.layers.empty()) return;
    std::string all, on, off;
    for (size_t k = 0; k < s.layers.size(); ++k) {
        const auto& l = s.layers[k];
        std::string state = l.on ? "/ON" : "/OFF";
        int id = b.pdf.add("<< /Type /OCG /Name " + literal(l.name) + " /Usage << /Print << /PrintState " + state +
                           " >> /View << /ViewState " + state + " >> >> >>");
        all += ref(id) + " ";
        (l.on ? on : off) += ref(id) + " ";
        // The same tag goes into the properties and the content, which is what binds the text to
        // its group. Layer 0 is drawn at height 300, layer 1 at 320, so the lines do not overlap.
        std::string tag = "/oc" + std::to_string(k);
        b.page1_properties += tag + " " + ref(id) + " ";
        b.page1_content += " /OC " + tag + " BDC BT /F1 12 Tf 30 " + std::to_string(300 + 20 * k) + " Td " +
                           literal(s.label + " layer " + l.name) + " Tj ET EMC";
    }
    // Only the exceptions to the base state are listed. With one layer off and one on, a base
    // state of OFF lists the second under /ON, and the default state lists the first under /OFF.
    std::string config = s.base_state_off ? "/BaseState /OFF /ON [" + on + "]" : "/OFF [" + off + "]";
    config += " /Order [" + all + "] /Locked [" + all.substr(0, all.find(' ')) + "]";
    config += " /AS [<< /Event /Print /OCGs [" + all + "] /Category [/Print] >>]";
    // A radio button group says something only with two or more members.
    if (s.layers.size() > 1) config += " /RBGroups [[" + all + "]]";
    if (!s.layers_panel.empty()) config += " " + s.layers_panel;
    std::string configs;
    // An additional configuration that starts with everything off and then names each layer as on,
    // so all of them show.
    if (s.all_on_config)
        configs = " /Configs [<< /Name " + literal(s.label + " all on") + " /Intent /View /BaseState /OFF /ON [" + all +
                  "] >>]";
    b.catalog += " /OCProperties << /OCGs [" + all + "] /D << " + config + " >>" + configs + " >>";
}

// Adds two objects, the data stream and the file specification pointing to it, and returns the id
// of the specification, which is what name trees and /AF refer to.
int add_file(document_build& b, const std::string& name, const std::string& content) {
    int data =
        b.pdf.add(stream("/Type /EmbeddedFile /Params << /Size " + std::to_string(content.size()) + " >>", content));
    return b.pdf.add("<< /Type /Filespec /F " + literal(name) + " /UF " + literal(name) + " /EF << /F " + ref(data) +
                     " >> /AFRelationship /Data >>");
}

void add_attachments(document_build& b, const document_source& s) {
    // A copy, because it gets extended and sorted while the order in `s` still tells which
    // attachment was listed first.
    auto files = s.attachments;
    if (s.portfolio) {
        // The references 2 0 R and 3 0 R are written for objects numbered from 1 in the order of
        // this list.
        std::string inner =
            pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
        files.push_back({s.label + " inner.pdf", inner});
        b.catalog += " /Collection << /Type /Collection /View /D >>";
    }
    if (files.empty()) return;
    // Keys in a name tree must be in order, as readers may search it by halves. Of "data.txt" and
    // "a only.txt" the second goes first.
    std::sort(files.begin(), files.end(), [](auto& x, auto& y) { return x.name < y.name; });
    std::string tree;
    int first = 0;
    for (auto& f : files) {
        int spec = add_file(b, f.name, f.content);
        // Found by name because sorting has moved it: with those two files, "data.txt" is still
        // the associated one. The id stays 0 when the portfolio's file is the only one, and no /AF
        // is written then.
        if (!s.attachments.empty() && f.name == s.attachments.front().name) first = spec;
        tree += literal(f.name) + " " + ref(spec) + " ";
    }
    b.names += " /EmbeddedFiles << /Names [" + tree + "] >>";
    if (s.associated && first) b.catalog += " /AF [" + ref(first) + "]";
}

// One article whose beads follow the pages in order.
void add_thread(document_build& b, const document_source& s) {
    if (s.thread) {
        // Thread and beads point at each other, so all their ids are reserved before any of them
        // is written.
        int thread = b.pdf.reserve();
        std::vector<int> beads;
        for (size_t i = 0; i < b.page_ids.size(); ++i) beads.push_back(b.pdf.reserve());
        for (size_t i = 0; i < beads.size(); ++i) {
            // The beads form a ring. With three, bead 0 has next 1 and previous 2, and bead 2 has
            // next 0 and previous 1; a single bead points at itself.
            size_t next = (i + 1) % beads.size(), prev = (i + beads.size() - 1) % beads.size();
            b.pdf.set(beads[i], "<< /Type /Bead /T " + ref(thread) + " /N " + ref(beads[next]) + " /V " +
                                    ref(beads[prev]) + " /P " + ref(b.page_ids[i]) + " /R [30 30 300 500] >>");
            b.page_extra[i] += " /B [" + ref(beads[i]) + "]";
        }
        b.pdf.set(thread,
                  "<< /Type /Thread /F " + ref(beads[0]) + " /I << /Title " + literal(s.label + " story") + " >> >>");
        b.catalog += " /Threads [" + ref(thread) + "]";
    }
    // A bead on page 1 whose thread is not listed in the catalog's /Threads. Its /N and /V use
    // thread + 1, the bead's own id, which holds only while add() directly follows reserve().
    if (s.orphan_bead) {
        int thread = b.pdf.reserve();
        int bead = b.pdf.add("<< /Type /Bead /T " + ref(thread) + " /N " + ref(thread + 1) + " /V " + ref(thread + 1) +
                             " /P " + ref(b.page_ids[0]) + " /R [0 0 10 10] >>");
        b.pdf.set(thread, "<< /Type /Thread /F " + ref(bead) + " >>");
        auto& extra = b.page_extra[0];
        // A dictionary may not have /B twice, so the bead joins an array that add_thread already
        // wrote. " /B [" is 5 characters long, which puts the new reference first inside the
        // bracket.
        auto at = extra.find(" /B [");
        if (at == std::string::npos)
            extra += " /B [" + ref(bead) + "]";
        else
            extra.insert(at + 5, ref(bead) + " ");
    }
}

void add_information(document_build& b, const document_source& s) {
    // The title is stored both in /Info and in the XMP packet, so the two agree. It goes into the
    // XML unescaped and has to be free of characters such as & and <.
    if (!s.title.empty()) {
        int info = b.pdf.add("<< /Title " + literal(s.title) + " /Producer (sheaf tests) >>");
        b.pdf.trailer_entries = "/Info " + ref(info);
        std::string xmp =
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
            s.title +
            "</rdf:li></rdf:Alt></dc:title><pdf:Producer>sheaf tests</pdf:Producer></rdf:Description></rdf:RDF>"
            "</x:xmpmeta><?xpacket end=\"w\"?>";
        b.catalog += " /Metadata " + ref(b.pdf.add(stream("/Type /Metadata /Subtype /XML", xmp)));
    }
    if (!s.page_mode.empty()) b.catalog += " /PageMode /" + s.page_mode;
    if (!s.page_layout.empty()) b.catalog += " /PageLayout /" + s.page_layout;
    if (s.viewer_preferences) b.catalog += " /ViewerPreferences << /DisplayDocTitle true >>";
    if (!s.catalog_version.empty()) b.catalog += " /Version /" + s.catalog_version;
    if (!s.extensions.empty()) b.catalog += " /Extensions << " + s.extensions + " >>";
    // Both URIs are relative, one in a link on page 1 and one in an outline item, so what they
    // lead to depends on /Base.
    if (!s.uri_base.empty()) {
        b.catalog += " /URI << /Base " + literal(s.uri_base) + " >>";
        int link = b.pdf.add(
            "<< /Type /Annot /Subtype /Link /Rect [50 100 130 130] /Border [0 0 0] /A << /S /URI /URI (doc.html) >> >>");
        b.page_extra[0] += " /Annots [" + ref(link) + "]";
        // Reserved because the item names its parent and the outline names the item.
        int outline = b.pdf.reserve();
        int item =
            b.pdf.add("<< /Title (Web page) /Parent " + ref(outline) + " /A << /S /URI /URI (../doc.html) >> >>");
        b.pdf.set(outline, "<< /Type /Outlines /First " + ref(item) + " /Last " + ref(item) + " /Count 1 >>");
        b.catalog += " /Outlines " + ref(outline);
    }
    if (s.scripts) {
        // The parentheses are escaped because the script is itself a PDF string within
        // parentheses. The label lands inside a quoted script string.
        std::string script = "<< /S /JavaScript /JS (app.alert\\('" + s.label + "'\\)) >>";
        // The name tree refers to the script as an object of its own, while /OpenAction and /AA
        // carry it directly, so both forms occur.
        b.names += " /JavaScript << /Names [(init) " + ref(b.pdf.add(script)) + "] >>";
        b.catalog += " /OpenAction " + script + " /AA << /WC " + script + " >>";
    }
}

void add_page_scripts(document_build& b, const document_source& s) {
    // With scripts the source needs at least two pages, since the field goes on the second.
    if (!s.page_scripts) return;
    auto script = [&](const std::string& what) {
        return "<< /S /JavaScript /JS (app.alert\\('" + s.label + " " + what + "'\\)) >>";
    };
    // The trigger's name is part of each script, so a test can tell which ones are left in an
    // output.
    b.page_extra[0] += " /AA << /O " + script("page open") + " /C " + script("page close") + " >>";
    std::string actions;
    for (std::string trigger : {"K", "F", "V", "C", "Fo", "PO"}) actions += " /" + trigger + " " + script(trigger);
    // Here the script hangs behind a harmless page change and is reached only by following /Next.
    // /PC has no script at all.
    actions += " /PV << /S /Named /N /NextPage /Next [" + script("PV") + "] >>";
    actions += " /PC << /S /Named /N /FirstPage >>";
    int field = b.pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (12) /Rect [50 50 150 80] /F 4 "
                          "/DA (/Helv 12 Tf 0 g) /AA <<" +
                          actions + " >> >>");
    b.page_extra[1] += " /Annots [" + ref(field) + "]";
    // The widget is also the field, so the same object stands in the page's /Annots and in the
    // form's /Fields.
    b.catalog += " /AcroForm << /Fields [" + ref(field) + "] >>";
}

// Fills the reserved page ids and then the page tree. It runs last because it reads the content,
// properties and extra entries that the other steps have collected.
void add_pages(document_build& b, const document_source& s, int pages_id, int font) {
    for (int i = 0; i < s.pages; ++i) {
        std::string text = s.label + " p" + std::to_string(i + 1);
        // The label and page number let a test recognise each page by its text; only page 1 takes
        // the layers' lines.
        std::string content = "BT /F1 24 Tf 30 150 Td " + literal(text) + " Tj ET" + (i == 0 ? b.page1_content : "");
        std::string resources = "<< /Font << /F1 " + ref(font) + " >>";
        if (i == 0 && !b.page1_properties.empty()) resources += " /Properties << " + b.page1_properties + ">>";
        b.pdf.set(b.page_ids[i], "<< /Type /Page /Parent " + ref(pages_id) + " /MediaBox [0 0 612 792] /Contents " +
                                     ref(b.pdf.add(stream("", content))) + " /Resources " + resources + " >>" +
                                     b.page_extra[i] + " >>");
    }
    std::string kids;
    for (int id : b.page_ids) kids += ref(id) + " ";
    b.pdf.set(pages_id, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(s.pages) + " >>");
}

}  // namespace

// Needs at least one page, as the named destination and several steps use the first or last page
// without asking.
void make_document_pdf(const fs::path& file, const document_source& s) {
    document_build b;
    b.pdf.header_version = s.header;
    int catalog_id = b.pdf.reserve();
    int pages_id = b.pdf.reserve();
    int font = b.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < s.pages; ++i) b.page_ids.push_back(b.pdf.reserve());
    b.page_extra.resize(s.pages);
    b.catalog = "<< /Type /Catalog /Pages " + ref(pages_id);
    add_layers(b, s);
    add_attachments(b, s);
    add_thread(b, s);
    add_information(b, s);
    add_page_scripts(b, s);
    // The destination shows the last page, so a link to it proves more than one that lands at the
    // start.
    if (!s.dest_name.empty())
        b.names += " /Dests << /Names [" + literal(s.dest_name) + " [" + ref(b.page_ids.back()) + " /Fit]] >>";
    // Steps for attachments and scripts may each have added a subtree; they share one /Names, left
    // out when nobody needs it.
    if (!b.names.empty()) b.catalog += " /Names <<" + b.names + " >>";
    b.pdf.set(catalog_id, b.catalog + " >>");
    add_pages(b, s, pages_id, font);
    b.pdf.save(file);
}

// Sources that clash on purpose of comparison: A and C share the layer "Notes", the file name
// "data.txt" with different contents, and the /XMPL extension at levels 1 and 2.
std::vector<document_source> fidelity_sources() {
    // The header says 1.4 while the catalog says 1.7; the later catalog entry is the one that
    // counts for a PDF reader.
    document_source a{.label = "A",
                      .header = "1.4",
                      .catalog_version = "1.7",
                      .extensions =
                          "/ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> /XMPL << /BaseVersion /1.7 "
                          "/ExtensionLevel 1 >>",
                      .layers = {{"Notes", false}, {"Base", true}},
                      .attachments = {{"data.txt", "alpha data\n"}, {"a only.txt", "only in a\n"}},
                      .associated = true,
                      .uri_base = "https://example.com/a/",
                      .thread = true,
                      .title = "Alpha report",
                      .page_mode = "UseThumbs",
                      .page_layout = "TwoColumnLeft",
                      .viewer_preferences = true,
                      .scripts = true};
    // Has next to nothing besides its pages and the lowest header version, and stands between the
    // two full ones.
    document_source b{.label = "B", .header = "1.3"};
    document_source c{.label = "C",
                      .pages = 3,
                      .header = "1.6",
                      .extensions = "/XMPL << /BaseVersion /1.7 /ExtensionLevel 2 >>",
                      .layers = {{"Notes", false}, {"Extra", true}},
                      .base_state_off = true,
                      .attachments = {{"data.txt", "gamma data\n"}},
                      .associated = true,
                      .portfolio = true,
                      .uri_base = "https://example.org/docs/v2/index.html",
                      .thread = true,
                      .orphan_bead = true,
                      .title = "Gamma notes",
                      .page_mode = "FullScreen",
                      .page_layout = "SinglePage",
                      .scripts = true};
    return {a, b, c};
}

void make_fidelity_folder(const fs::path& folder) {
    auto sources = fidelity_sources();
    fs::path at = folder;
    for (auto& s : sources) {
        // Turns label "A" into "a", giving a.pdf, sub/b.pdf and sub/sub/c.pdf. The label must
        // start with a capital from A to Z.
        std::string name(1, static_cast<char>(s.label[0] - 'A' + 'a'));
        make_document_pdf(at / (name + ".pdf"), s);
        at /= "sub";
    }
}

void make_scripted_folder(const fs::path& folder) {
    // The first entry spells out std::tuple so that the list has a type to which the second one's
    // braces convert. Both sources share the layer, the destination "end" and the field name
    // "total", so their names meet in a merge.
    for (auto [label, pages, at] : {std::tuple{"R", 2, folder / "r.pdf"}, {"S", 3, folder / "sub/s.pdf"}})
        make_document_pdf(at, {.label = label,
                               .pages = pages,
                               .layers = {{"Notes", false}},
                               .layers_panel = "/ListMode /VisiblePages",
                               .page_scripts = true,
                               .dest_name = "end"});
}

}  // namespace fixtures
