/* The three HTML-parser functions MuPDF's XML code refers to. Only MuPDF's
   HTML and EPUB readers reach them, and the Windows build leaves those out;
   should a call ever arrive, the program ends with one line instead of
   parsing nothing in silence. */
#include <stdio.h>
#include <stdlib.h>

#include <gumbo.h>

static void unavailable(void) {
    fputs("HTML parsing is not part of this build\n", stderr);
    exit(1);
}

GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer, size_t buffer_length) {
    (void)options;
    (void)buffer;
    (void)buffer_length;
    unavailable();
    return NULL;
}

void gumbo_destroy_output(const GumboOptions* options, GumboOutput* output) {
    (void)options;
    (void)output;
    unavailable();
}

const char* gumbo_normalized_tagname(GumboTag tag) {
    (void)tag;
    unavailable();
    return "";
}
