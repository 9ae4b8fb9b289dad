// Writes the fidelity folder of document-level parts (tests/support/
// document_fixtures.h) for bench/document_parts.sh.
//   make_document_fixtures FOLDER
#include <cstdio>

#include "support/document_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_document_fixtures FOLDER\n");
        return 2;
    }
    fixtures::make_fidelity_folder(argv[1]);
    return 0;
}
