/*
 * Collects the files with one extension from a folder and its subfolders into two parallel lists,
 * where a name and its joined path share an index.
 */
#include "merge/source_finder.h"

#include "platform/files.h"

namespace sheaf {

std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    // Leading dots start no extension: ".pdf" has its first other character at 1, past its last
    // dot at 0, so it gives none, while "a.pdf" gives ".pdf".
    if (name.find_first_not_of('.') >= dot) return {};
    return name.substr(dot);
}

namespace {

void walk(const std::string& folder, const std::string& prop, std::vector<std::string>& fileName,
          std::vector<std::string>& fileNameWithPath) {
    std::vector<platform::folder_entry> entries;
    if (!platform::list_folder(folder, entries)) return;
    for (const auto& e : entries) {
        // The match is exact: `prop` includes the dot, and case counts.
        if (e.is_folder || extension_of(e.name) != prop) continue;
        fileName.push_back(e.name);
        fileNameWithPath.push_back(platform::join(folder, e.name));
    }
    for (const auto& e : entries) {
        // Links to folders are not followed, so one pointing back up cannot cause endless
        // recursion.
        if (e.is_folder && !e.is_link) walk(platform::join(folder, e.name), prop, fileName, fileNameWithPath);
    }
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> get_all_file_name(const std::string& file_dir,
                                                                               const std::string& prop) {
    std::vector<std::string> fileName, fileNameWithPath;
    walk(file_dir, prop, fileName, fileNameWithPath);
    return {std::move(fileName), std::move(fileNameWithPath)};
}

}  // namespace sheaf
