/*
 * Keeps object bodies in memory and lays them out as a PDF: header, numbered objects,
 * cross-reference table, trailer. The template write() does the layout and counts the offsets,
 * while bytes() and save() only supply the sink, so both give the same bytes. An id is a position
 * in objects_ plus one, so nothing may be removed or reordered once an id is handed out.
 */
#include "support/pdf_objects.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

int pdf_objects::reserve() { return add(""); }

int pdf_objects::add(const std::string& body) {
    objects_.push_back({body});
    return static_cast<int>(objects_.size());
}

// Replaces the whole object, hole and tail included. An id that was not handed out, 0 among them,
// makes at() throw.
void pdf_objects::set(int id, const std::string& body) { objects_.at(id - 1) = {body}; }

int pdf_objects::add_hole_stream(std::uint64_t length) {
    objects_.push_back({"<< /Length " + std::to_string(length) + " >>\nstream\n", length, "\nendstream"});
    return static_cast<int>(objects_.size());
}

// Hands the file to `put` as text, each piece followed by a number of bytes
// left unwritten (a hole).
template <class Put>
void pdf_objects::write(Put put, bool damaged) const {
    // Counts holes as well as text, so offsets after a hole stay right although its bytes are
    // never put.
    std::uint64_t at = 0;
    auto emit = [&](const std::string& text, std::uint64_t hole = 0) {
        put(text, hole);
        at += text.size() + hole;
    };
    emit("%PDF-" + header_version + "\n%\xe2\xe3\xcf\xd3\n");
    std::vector<std::uint64_t> offsets;
    for (size_t i = 0; i < objects_.size(); ++i) {
        offsets.push_back(damaged ? at + 7 : at);
        emit(std::to_string(i + 1) + " 0 obj\n" + objects_[i].body, objects_[i].hole);
        emit(objects_[i].after + "\nendobj\n");
    }
    // Taken before the table is emitted, because startxref must point at the word xref itself.
    std::uint64_t xref = at;
    std::string size = std::to_string(objects_.size() + 1);
    std::string table = "xref\n0 " + size + "\n0000000000 65535 f \n";
    char line[32];
    for (std::uint64_t offset : offsets) {
        // Each entry must be exactly 20 bytes, since readers find entry n by multiplying: 10
        // digits, 5 digits, the letter, three spaces and the newline.
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
        table += line;
    }
    table += "trailer\n<< /Size " + size + " /Root 1 0 R" + (trailer_entries.empty() ? "" : " " + trailer_entries) +
             " >>\nstartxref\n" + std::to_string(damaged ? xref + 3 : xref) + "\n%%EOF\n";
    emit(table);
}

std::string pdf_objects::bytes(bool damaged) const {
    std::string out;
    write([&](const std::string& text, std::uint64_t hole) { out.append(text).append(hole, '\0'); }, damaged);
    return out;
}

void pdf_objects::save(const fs::path& file, bool damaged) const {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    write(
        [&](const std::string& text, std::uint64_t hole) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Seeking leaves the hole unwritten. The object's tail always follows, and writing it
            // extends the file past the hole.
            if (hole) out.seekp(static_cast<std::streamoff>(hole), std::ios::cur);
        },
        damaged);
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string literal(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        // Unescaped, these would end or unbalance the string: a(b becomes (a\(b).
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string ref(int id) { return std::to_string(id) + " 0 R"; }

std::string stream(const std::string& dict_entries, const std::string& data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string pdf_from_objects(const std::vector<std::string>& objects, bool damaged) {
    pdf_objects pdf;
    for (const auto& body : objects) pdf.add(body);
    return pdf.bytes(damaged);
}

}  // namespace fixtures
