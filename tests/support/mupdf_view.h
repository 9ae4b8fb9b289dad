#pragma once
// What a viewer sees in a PDF, read with MuPDF: a second opinion on files
// that QPDF wrote.
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// A link as a viewer follows it: `page` is the 1-based page it lands on, or 0
// for a link that leaves the document (then `uri` says where) or goes nowhere.
struct link_seen {
    int on_page;  // 1-based
    int x;        // left edge, rounded
    int page;
    std::string uri;
    bool operator==(const link_seen&) const = default;
};
std::vector<link_seen> links_of(const std::filesystem::path& file);

struct outline_seen {
    int level;
    std::string title;
    int page;         // 1-based, 0 when the item goes to no page
    std::string uri;  // for an item that leaves the document
    bool open;        // meaningful for items with kids
    bool operator==(const outline_seen&) const = default;
};
// Depth first, as a viewer lists it.
std::vector<outline_seen> outline_of(const std::filesystem::path& file);

struct field_seen {
    int page;  // 1-based
    std::string name;
    std::string value;
};
std::vector<field_seen> fields_of(const std::filesystem::path& file);
// Entries in the catalog's /AcroForm /Fields, -1 without a form.
int form_field_count(const std::filesystem::path& file);

// Page `page` (1-based) rendered small, as width, height and RGB samples.
std::string page_look(const std::filesystem::path& file, int page);

}  // namespace fixtures
