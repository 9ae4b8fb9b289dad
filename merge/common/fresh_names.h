#pragma once
// New names for names that clash: "H_2", "id-3", "data (4).txt". Each base
// name remembers the number it got to, so that the next clash with it tries
// on from there: a hundred thousand clashes with one name cost one try each,
// not one per clash before. A number skipped stays unused; names stay unique
// because every candidate is still checked against what is taken.
#include <string>
#include <unordered_map>

namespace sheaf {

class name_numbers {
  public:
    // The first number to try for `base`: `start`, or one past the last it was given.
    long long first(const std::string& base, long long start = 2) const {
        auto it = next_.find(base);
        return it == next_.end() ? start : it->second;
    }
    void gave(const std::string& base, long long number) { next_[base] = number + 1; }

    // `base` + `separator` + the first number from first(base, start) on
    // whose name `taken` refuses; that number counts as given.
    template <class Taken>
    std::string fresh(const std::string& base, const std::string& separator, const Taken& taken, long long start = 2) {
        for (long long n = first(base, start);; ++n) {
            std::string candidate = base + separator + std::to_string(n);
            if (taken(candidate)) continue;
            gave(base, n);
            return candidate;
        }
    }

  private:
    std::unordered_map<std::string, long long> next_;
};

}  // namespace sheaf
