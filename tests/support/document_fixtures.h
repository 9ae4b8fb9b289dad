#pragma once
// Generated sources with document-level parts a merge must keep: layers,
// attachments, a portfolio, a version with extensions, a URI base, an article
// thread, document information with XMP, view settings, and the scripts it
// must not carry. Written byte by byte, without the library under test;
// only the standard library, so bench programs can use it.
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// A layer on page 1 shows the text "<label> layer <name>".
struct layer {
    std::string name;
    bool on;
};

struct attachment {
    std::string name;
    std::string content;
};

struct document_source {
    std::string label;
    int pages = 2;
    std::string header = "1.4";
    std::string catalog_version;  // /Version, none when empty
    std::string extensions;       // the entries of /Extensions, none when empty
    std::vector<layer> layers;
    bool base_state_off = false;  // layers off unless listed as ON, else on unless listed as OFF
    std::string layers_panel;     // more entries of the default configuration (/ListMode, /Intent)
    bool all_on_config = false;   // an alternate configuration "<label> all on" that shows every layer
    std::vector<attachment> attachments;
    bool associated = false;             // the catalog's /AF lists the first attachment
    bool portfolio = false;              // a /Collection, and a PDF among the attachments ("<label> inner.pdf")
    std::string uri_base;                // /URI /Base, with a link to the relative "doc.html" on page 1
    bool thread = false;                 // one article through every page
    bool orphan_bead = false;            // a bead on page 1 whose thread the catalog does not list
    std::string title;                   // /Info /Title and the XMP's dc:title, none when empty
    std::string page_mode, page_layout;  // names without the slash, none when empty
    bool viewer_preferences = false;     // /DisplayDocTitle true
    bool scripts = false;                // document JavaScript, a JavaScript /OpenAction and a catalog /AA
    // Page 1 runs JavaScript when it opens and closes (/AA /O /C); a text
    // field "total" on page 2 has the scripts of a form (/K /F /V /C), one on
    // focus (/Fo), and scripts its page sets off: /PO, and /PV through a
    // /Next after a plain action; /PC runs no script. Page 2 needs pages >= 2.
    bool page_scripts = false;
    std::string dest_name;  // a named destination of the last page, in the /Names tree; none when empty
};

// Page i shows the text "<label> p<i>".
void make_document_pdf(const std::filesystem::path& file, const document_source& source);

// The three sources of the fidelity folder, each part in two of them:
// a.pdf, sub/b.pdf (plain), sub/sub/c.pdf under `folder`, in walk order.
std::vector<document_source> fidelity_sources();
void make_fidelity_folder(const std::filesystem::path& folder);

// Two sources with page and form scripts, layers listed by visible pages and
// the named destination "end" each: r.pdf (2 pages), sub/s.pdf (3 pages).
void make_scripted_folder(const std::filesystem::path& folder);

}  // namespace fixtures
