// Writes the fidelity folder of document-level parts (tests/support/
// document_fixtures.h) for bench/document_parts.sh, and with `scripted` the
// folder of scripted sources.
//   make_document_fixtures FOLDER [scripted]
#include <cstdio>
#include <string>

#include "support/document_fixtures.h"

int main(int argc, char** argv) {
    bool scripted = argc == 3 && std::string(argv[2]) == "scripted";
    if (argc != 2 && !scripted) {
        std::fprintf(stderr, "usage: make_document_fixtures FOLDER [scripted]\n");
        return 2;
    }
    if (scripted)
        fixtures::make_scripted_folder(argv[1]);
    else
        fixtures::make_fidelity_folder(argv[1]);
    return 0;
}
