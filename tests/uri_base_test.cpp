// Relative link addresses in a source, made absolute against its base address.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "merge/document/uri_base.h"

// Feeds each reference and one fixed base to sheaf::absolute_uri and compares the whole resulting
// string, so path, query and fragment are checked together.
TEST(UriBase, RelativeAddressesResolveAsBrowsersResolveThem) {
    // RFC 3986, section 5.4, against its base "http://a/b/c/d;p?q".
    std::vector<std::pair<std::string, std::string>> cases = {
        {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},    {"/g", "http://a/g"},
        {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},  {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},   {".", "http://a/b/c/"},
        {"..", "http://a/b/"},        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},       {"../../../g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"}, {"mailto:x@y.z", "mailto:x@y.z"},
    };
    for (auto& [reference, absolute] : cases)
        EXPECT_EQ(sheaf::absolute_uri("http://a/b/c/d;p?q", reference), absolute) << reference;
    // This base has no path, so the "/" between host and file name has to be supplied.
    EXPECT_EQ(sheaf::absolute_uri("https://example.com", "doc.html"), "https://example.com/doc.html");
}
