#pragma once
// Generated tagged sources: a structure tree whose elements hold each page's
// marked content and a link, a parent tree split over two leaves, a role map,
// a class map, an element ID, the document language, and a PDF/A
// declaration. Written byte by byte, without the library under test.
#include <filesystem>
#include <string>

namespace fixtures {

struct tagged_source {
    std::string label;
    int pages = 1;
    bool tagged = true;
    bool stray_keys = false;              // untagged, yet its pages and link keep keys into a parent tree
    std::string lang;                     // the catalog's /Lang; none when empty
    std::string heading = "H1";           // the standard role the custom role /Heading of every page's element maps to
    int padding = 2;                      // the attribute class /Box's padding
    bool looped = false;                  // the document element among its own kids, a parent-tree leaf listed twice
    bool field = false;                   // a text field on page 1, held by a /Form element
    std::string pdfa;                     // "2B": declares PDF/A part 2, conformance B, with an output intent
    std::string profile = "profile one";  // that output intent's profile
    std::string more_roles;               // further role map entries, e.g. "/Heading2 /H2"
    long long first_key = 0;              // the parent-tree keys run from here
    std::string next_key;                 // /ParentTreeNextKey, when not the one past the last key
};

// Page i shows "<label> p<i>" as marked content 0, held by an element of role
// /Heading titled the same; the link on page 1 goes to the last page and is
// held by a /Link element. The document element has ID "main" and class /Box.
void make_tagged_pdf(const std::filesystem::path& file, const tagged_source& source);

}  // namespace fixtures
