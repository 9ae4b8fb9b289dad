#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

namespace sheaf {

// Reads the source behind `handle` (opened from `source_path`, bare name `name`).
// A protected source is replaced here by its unprotected copy: the copy's
// handle then takes the source's place in `handle`.
std::shared_ptr<QPDF> read_source(const std::string& name, const std::string& source_path, std::FILE*& handle);

}  // namespace sheaf
