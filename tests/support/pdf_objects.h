#pragma once
// Hand-made PDFs for tests and the bench: objects written one after the other
// and a classic cross-reference table, nothing of the libraries under test.
// Objects are numbered from 1 in the order they are added or reserved; object
// 1 is the catalog. Only the standard library, so bench programs can use it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

class pdf_objects {
  public:
    int reserve();  // a number now, the body later with set()
    int add(const std::string& body);
    void set(int id, const std::string& body);
    // A stream of `length` zero bytes that save() leaves unwritten, a hole in
    // a sparse file: for sizes no test could hold in memory.
    int add_hole_stream(std::uint64_t length);

    // `damaged`: every offset in the cross-reference table is wrong.
    std::string bytes(bool damaged = false) const;
    void save(const std::filesystem::path& file, bool damaged = false) const;

    std::string header_version = "1.7";  // what the first line says
    std::string trailer_entries;         // besides /Size and /Root, e.g. "/Info 5 0 R"

  private:
    struct object {
        std::string body;
        std::uint64_t hole = 0;  // bytes skipped after the body
        std::string after;
    };
    std::vector<object> objects_;

    template <class Put>
    void write(Put put, bool damaged) const;
};

std::string ref(int id);  // "<id> 0 R"
std::string literal(const std::string& text);  // a PDF literal string for ASCII text
std::string stream(const std::string& dict_entries, const std::string& data);

// A PDF of the given objects, object 1 the catalog.
std::string pdf_from_objects(const std::vector<std::string>& objects, bool damaged = false);

}  // namespace fixtures
