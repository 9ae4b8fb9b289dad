// sheaf: merges every PDF under a folder into one, with a bookmark per source.
#include <cstdlib>
#include <exception>
#include <string>

#include "app/run.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/failure.h"

int main() {
    sheaf::platform::raise_open_file_limit();
    try {
        sheaf::run();
    } catch (const sheaf::failure& e) {
        sheaf::platform::write_error_line(std::string("sheaf: ") + e.what());
        return 1;
    } catch (const std::exception& e) {
        sheaf::platform::write_error_line(std::string("sheaf: 意外错误: ") + e.what());
        return 1;
    } catch (...) {
        sheaf::platform::write_error_line("sheaf: 意外错误");
        return 1;
    }
    return 0;
}
