#include "merge/sources/source_finder.h"

#include "platform/files.h"
#include "shared/messages.h"

namespace sheaf {

std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    if (name.find_first_not_of('.') >= dot) return {};
    return name.substr(dot);
}

namespace {

void walk(platform::open_folder folder, const std::string& folder_path, const std::string& prop,
          std::vector<std::string>& fileName, std::vector<std::string>& fileNameWithPath) {
    const std::vector<platform::folder_entry> entries = folder.list();
    for (const auto& e : entries) {
        if (e.is_folder || extension_of(e.name) != prop) continue;
        // Opening a FIFO or a device could block or never end.
        if (e.is_special) fail(message::source_not_regular, platform::join(folder_path, e.name));
        fileName.push_back(e.name);
        fileNameWithPath.push_back(platform::join(folder_path, e.name));
    }
    for (const auto& e : entries) {
        if (!e.is_folder || e.is_link) continue;
        std::string sub_path = platform::join(folder_path, e.name);
        walk(folder.subfolder(e.name, sub_path), sub_path, prop, fileName, fileNameWithPath);
    }
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> get_all_file_name(const std::string& file_dir,
                                                                                const std::string& prop) {
    std::vector<std::string> fileName, fileNameWithPath;
    walk(platform::open_folder(file_dir), file_dir, prop, fileName, fileNameWithPath);
    return {std::move(fileName), std::move(fileNameWithPath)};
}

}  // namespace sheaf
