#include "merge/scratch_copy.h"

#include <cerrno>

#include "platform/files.h"
#include "shared/failure.h"
#include "shared/scratch.h"

namespace sheaf {

scratch_copy create_scratch_copy(const std::string& name) {
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ending = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int n = 1; n <= 10000; ++n) {
        std::string path = platform::join(scratch_dir, n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ending);
        if (std::FILE* f = platform::create_private_file(path)) return {f, path};
        if (errno != EEXIST) fail("无法在临时文件夹中创建副本", path, platform::last_error());
    }
    fail("无法在临时文件夹中创建副本", platform::join(scratch_dir, name), "同名文件过多");
}

void discard_scratch_copy(scratch_copy& copy) {
    std::fclose(copy.file);
    copy.file = nullptr;
    platform::remove_file(copy.path);
}

void finish_scratch_copy(scratch_copy& copy, const char* what, std::string why) {
    if (std::fflush(copy.file) != 0 && why.empty()) why = platform::last_error();
    if (std::fclose(copy.file) != 0 && why.empty()) why = platform::last_error();
    copy.file = nullptr;
    if (!why.empty()) {
        platform::remove_file(copy.path);
        fail(what, copy.path, why);
    }
    remember_scratch_file(copy.path);
}

}  // namespace sheaf
