#pragma once
// Generated sources with what a merge must keep working: links of every
// kind, named destinations, a form field, an outline, page labels, attributes
// inherited from the page tree, a cross-reference table that needs repair.
// Written byte by byte, without the library under test.
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdf_objects.h"

namespace fixtures {

// go::dest_dictionary: /Dest refers to a dictionary that holds the page's
// destination in /D, as some producers write it.
enum class go { page, action, name_string, name_object, other_file, web, dest_dictionary };

// A link on `page` (1-based). `target` is a page number for go::page,
// go::action and go::dest_dictionary, a destination name, a file name or a
// web address otherwise.
// The k-th link of a page covers x from 50 + 100k to 130 + 100k.
struct link {
    int page;
    go how;
    std::string target;
};

// An outline item; `level` 1 is top level, each kid one deeper than its
// parent. `how` is go::page, go::name_string, go::dest_dictionary or go::web; an item with an empty
// target has no destination at all.
struct outline_item {
    int level;
    std::string title;
    go how;
    std::string target;
    bool open = true;
};

struct named_destination {
    std::string name;
    int page;
    bool in_name_tree;  // else in the catalog's /Dests dictionary
};

struct rich_source {
    std::string label;
    int pages = 1;
    std::vector<link> links;
    std::vector<named_destination> names;
    std::string field_value;   // a text field "name" on page 1 when not empty
    std::string spread_value;  // a text field "spread" shown on every page when not empty
    std::vector<outline_item> outline;
    std::string page_labels;  // contents of the /Nums array, none when empty
    bool inherited = false;   // media box, rotation and resources on the page tree
    bool damaged = false;     // cross-reference offsets all wrong
};

// Page i shows the text "<label> p<i>", as with make_pdf.
void make_rich_pdf(const std::filesystem::path& file, const rich_source& source);

}  // namespace fixtures
