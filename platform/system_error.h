#pragma once
// What a failed call of the system or of this layer reported, in terms that
// mean the same on every system. Wording it for the user is someone else's job.
#include <stdexcept>
#include <string>

namespace sheaf::platform {

enum class trouble {
    none,
    not_found,
    access_denied,
    not_a_folder,  // a part of the path is a file
    is_a_folder,
    disk_full,
    file_too_large,
    too_many_open_files,
    path_too_long,
    in_use,  // another program holds the file (a sharing violation on Windows)
    read_only,
    already_exists,
    invalid_name,
    out_of_memory,
    device_error,
    other,
};

struct system_error {
    trouble kind = trouble::none;
    long code = 0;  // errno, or a Windows error code when `windows` is set
    bool windows = false;
};

// The error of the last failed call of this layer or of the C library.
system_error last_system_error();

// The system's own text for an error, for the kinds `trouble` does not name:
// in the system's language on Windows, the C library's English text elsewhere;
// "" when the system has none.
std::string system_text(const system_error& error);

// A file-system operation of this layer that failed; thrown by the calls
// whose comments say so.
enum class operation { create_folder, list_folder, write_file, copy_file };

struct operation_failed : std::runtime_error {
    operation_failed(operation op, std::string path, system_error error)
        : std::runtime_error("file-system operation failed: " + path), op(op), path(std::move(path)), error(error) {}
    operation op;
    std::string path;
    system_error error;
};

}  // namespace sheaf::platform
