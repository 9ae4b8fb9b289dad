/*
 * Walks a folder tree depth first and collects the files whose extension matches exactly.
 * get_all_file_name starts walk at the top folder, and the recursive calls append to the same two
 * vectors and counter, so results build up in visiting order. Index i in both vectors stands for
 * the same file. A failure leaves by exception, so no partial list is returned.
 */
#include "merge/sources/source_finder.h"

#include "platform/files.h"
#include "shared/messages.h"

namespace sheaf {

std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    // For ".pdf" the dot is at 0 and the first other character at 1, so there is no extension;
    // "a.pdf" has them at 1 and 0 and passes. A name of dots alone gives npos, which also ends
    // here.
    if (name.find_first_not_of('.') >= dot) return {};
    return name.substr(dot);
}

namespace {

// Equal but for the case of ASCII letters.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    // Bytes outside A to Z, those of UTF-8 sequences included, compare unchanged, whatever the
    // locale.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

void walk(platform::open_folder folder, const std::string& folder_path, const std::string& prop,
          std::vector<std::string>& fileName, std::vector<std::string>& fileNameWithPath, std::size_t& other_case) {
    const std::vector<platform::folder_entry> entries = folder.list();
    for (const auto& e : entries) {
        if (e.is_folder) continue;
        const std::string extension = extension_of(e.name);
        if (extension != prop) {
            if (!e.is_special && same_ignoring_case(extension, prop)) ++other_case;
            continue;
        }
        // Opening a FIFO or a device could block or never end.
        if (e.is_special) fail(message::source_not_regular, platform::join(folder_path, e.name));
        fileName.push_back(e.name);
        fileNameWithPath.push_back(platform::join(folder_path, e.name));
    }
    for (const auto& e : entries) {
        // Linked folders are not entered, so a link back to a parent cannot make the recursion
        // endless.
        if (!e.is_folder || e.is_link) continue;
        // A run's scratch or output folder (a decrypted copy, an output not
        // yet renamed), even one a killed run left: never a source.
        if (folder.is_run_folder(e.name)) continue;
        std::string sub_path = platform::join(folder_path, e.name);
        walk(folder.subfolder(e.name, sub_path), sub_path, prop, fileName, fileNameWithPath, other_case);
    }
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> get_all_file_name(const std::string& file_dir,
                                                                                const std::string& prop,
                                                                                std::size_t* other_case) {
    std::vector<std::string> fileName, fileNameWithPath;
    std::size_t other_case_here = 0;
    walk(platform::open_folder(file_dir), file_dir, prop, fileName, fileNameWithPath, other_case_here);
    // Reached only when the walk finishes; if it throws, the caller's count stays as it was.
    if (other_case) *other_case = other_case_here;
    return {std::move(fileName), std::move(fileNameWithPath)};
}

}  // namespace sheaf
