#include "merge/common/damage.h"

#include <exception>
#include <new>

#include "shared/failure.h"

namespace sheaf {

// Null but in the tests, which cannot make memory run out inside a chosen
// part otherwise: they set it to throw std::bad_alloc for one part. Declared
// only where the tests see it (tests/support/part_fault.h).
void (*part_fault)(const char* part) = nullptr;

part_outcome carry_part(const char* part, const std::function<void()>& carry) {
    try {
        if (part_fault) part_fault(part);
        carry();
        return {};
    } catch (const failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace sheaf
