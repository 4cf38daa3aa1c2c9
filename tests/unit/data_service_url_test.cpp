/*
 * Runs the URL helpers over tables of literal inputs and exact outputs: escaping and unescaping
 * bytes, repairing UTF-8, resolving references against a base, picking a file name out of a link
 * and comparing origins. The helpers are free functions, and the tests share no state. The table
 * loops put the current input into a SCOPED_TRACE, so a failure names its row, and the EXPECT
 * macros let later rows run after a failed one. Values that a plain C string cannot carry, such as
 * an embedded NUL, are checked apart from the tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "data_service/url.h"

namespace {

using namespace data_service;

// A percent sign passes through, which is why a URL that already holds %20 comes out unchanged and
// not as %2520. The delimiters : / ? & = pass too, so a whole URL can be given at once, while #
// and + are escaped and so remain part of the path.
TEST(PercentEncode, KeepsTheUrlCharactersAndEscapesEveryOtherByte) {
    const struct {
        const char* url;
        const char* encoded;
    } cases[] = {
        {"http://h/a_b.c-d~e:f/g?h&i=j", "http://h/a_b.c-d~e:f/g?h&i=j"},
        {"http://h/name with space.png", "http://h/name%20with%20space.png"},
        {"http://h/a#b+c", "http://h/a%23b%2Bc"},
        {"http://h/already%20encoded", "http://h/already%20encoded"},  // never encoded twice
        {"http://h/caf\xC3\xA9", "http://h/caf%C3%A9"},                // UTF-8 bytes, upper-case hex
        {"http://h/\"<>\\^`{|}!$'()*,;@[]",
         "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D%21%24%27%28%29%2A%2C%3B%40%5B%5D"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(percent_encode_url(c.url), c.encoded);
    }
}

TEST(PercentDecode, ReadsEscapedBytesAsUtf8AndLeavesTheRest) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"name%20with%20space.png", "name with space.png"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"caf%c3%a9", "caf\xC3\xA9"},  // lower-case hex digits count too
        {"a+b", "a+b"},                // a plus sign stays a plus sign
        {"%zz%4", "%zz%4"},            // not an escape: kept as written
        {"100%", "100%"},
        {"%FF", "\xEF\xBF\xBD"},       // an invalid byte becomes U+FFFD
        {"%C3", "\xEF\xBF\xBD"},       // a cut-off sequence too
        {"%E2%82x", "\xEF\xBF\xBDx"},  // one U+FFFD for the maximal cut-off part
        {"%2F..%2F", "/../"},          // decoding happens once, nothing more
        {"&amp;", "&amp;"},            // character references are not decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_decode(c.text), c.decoded);
    }
    // Checked outside the table because a const char* expectation ends at its first NUL: the
    // decoded byte would be compared with an empty string. The one-character std::string keeps its
    // length.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

// A maximal part is the longest run that could still begin a valid sequence. E2 82 could, so the
// two bytes give one U+FFFD; after E0 the byte 80 is not allowed, so E0 80 AF falls into three
// parts and gives three.
TEST(ValidUtf8, ReplacesEachMaximalInvalidPartOnce) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The fields are std::string, not const char*, so that expectations can be joined from fffd.
    // In the row with "b" the literal is split because a hex escape takes as many hex digits as
    // follow, and b is one.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 2, 3 and 4 bytes
        {"\x80", fffd},             // a lone continuation byte
        {"\xC0\xAF", fffd + fffd},  // overlong forms are never valid
        {"\xE0\x80\xAF", fffd + fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98", fffd},                           // cut off at the end
        {"a\xE2\x82"
         "b",
         "a" + fffd + "b"},
        {"\xFF\xFE", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text);
    }
}

// The base's last segment, d;p, and its query are dropped before a relative path is joined: "../g"
// starts from /b/c/, removes c and gives /b/g. Surplus ".." segments stop at the root, so
// "../../../g" and "../../../../g" both give /g. A reference of just a query or a fragment keeps
// d;p.
TEST(ResolveUrl, FollowsTheStandardResolution) {
    // The normal and abnormal examples of RFC 3986 section 5.4, plus the listing forms.
    const std::string base = "http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resolve_url(base, c.reference), c.resolved);
    }
    EXPECT_EQ(resolve_url("http://h:8000/", "3_Records/"), "http://h:8000/3_Records/");
    // Resolution leaves the space as it is; escaping is the separate job of percent_encode_url.
    EXPECT_EQ(resolve_url("http://h/env/Horizontal/", "name with space.png"),
              "http://h/env/Horizontal/name with space.png");
    EXPECT_EQ(resolve_url("http://h/env/Horizontal/", "/other/x.png"), "http://h/other/x.png");
    EXPECT_EQ(resolve_url("http://h", "x"), "http://h/x");
}

// Slash and backslash both end a segment, so "sub\dir\x.png" gives x.png. A query is not cut off:
// it stays part of the segment. The segment may come out as ".." or empty, so callers need the
// second check, is_safe_file_name, before they use it as a name.
TEST(FileNames, LastSegmentAndSafeNames) {
    const struct {
        const char* link;
        const char* segment;
        bool safe;
    } cases[] = {
        {"ARCO.txt", "ARCO.txt", true},
        {"http://h/a/b/ARCO_SA.txt", "ARCO_SA.txt", true},
        {"sub\\dir\\x.png", "x.png", true},
        {"../../etc/passwd", "passwd", true},  // only the last segment is ever used
        {"folder/", "", false},
        {"a/..", "..", false},
        {"a\\.", ".", false},
        {"..", "..", false},
        {"", "", false},
        {"...", "...", false},  // Windows drops final dots: no name is left
        {"ARCO_SA.txt?x=1", "ARCO_SA.txt?x=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(last_path_segment(c.link), c.segment);
        EXPECT_EQ(is_safe_file_name(last_path_segment(c.link)), c.safe);
    }
    // The check refuses separators itself and does not rely on last_path_segment having run first.
    EXPECT_FALSE(is_safe_file_name("a/b"));
    // The explicit length makes the view cover the NUL; built from the literal alone it would end
    // after "a" and test a harmless name.
    EXPECT_FALSE(is_safe_file_name(std::string_view("a\0b", 3)));
    // A name the file system cannot hold is skipped like an unsafe one; the limit is in bytes.
    EXPECT_TRUE(is_safe_file_name(std::string(251, 'x') + ".txt"));
    // With the four bytes of ".txt" the name above has 255 bytes and is accepted, while this one
    // has 256 and is refused.
    EXPECT_FALSE(is_safe_file_name(std::string(252, 'x') + ".txt"));
    EXPECT_FALSE(is_safe_file_name(std::string(100000, 'x') + ".txt"));
    // A limit counted in characters would let this name through, since 128 is well below 255; its
    // 256 bytes are one too many.
    std::string accented;
    for (int i = 0; i < 128; ++i) accented += "\xC3\xA9";  // 128 letters, 256 bytes
    EXPECT_FALSE(is_safe_file_name(accented));

    // Control characters, names Windows keeps for devices and names Windows would shorten.
    for (const char* name : {"ctl\x01\x1b[31m.txt", "tab\there.txt", "del\x7f.txt", "CON.txt", "con",
                             "nul.png", "Aux.tar.gz", "COM1.txt", "lpt9", "PRN .txt", "map.", "map.png "}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_safe_file_name(name));
    }
    // Near misses that must stay usable: a device name counts as reserved when it is the whole
    // part before the first dot, so CONSOLE and nul_station pass, as do COM with 0 or with two
    // digits. A leading dot and non-ASCII letters are allowed too.
    for (const char* name : {"CONSOLE.txt", "com0.txt", "COM10.txt", "lpt.txt", "nul_station.txt", "ARCO.txt",
                             "\xC3\xA9t\xC3\xA9.txt", ".hidden"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_safe_file_name(name));
    }
}

// The text before the first colon decides. "12:30_map.png" starts with a digit and "map v1:2.png"
// has a space there, so both are joined to the base; a scheme returns the reference unchanged,
// with its upper-case letters kept.
TEST(ResolveUrl, OnlyAValidSchemeMakesAnAbsoluteUrl) {
    const std::string base = "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/";
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        // A decoded link whose text before the colon is no scheme is a relative path.
        {"12:30_map.png",
         "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/12:30_map.png"},
        {"_a:b.png", "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/_a:b.png"},
        {"map v1:2.png",
         "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/map v1:2.png"},
        {"-x:y", "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/-x:y"},
        {":y", "http://db.example:8000/3_Records/2024-05-20_01-02-03_UTC/Estimated_shaking/:y"},
        // A letter, then letters, digits, "+", "-" and ".": a scheme, so the link is absolute.
        {"HTTPS://other/x.png", "HTTPS://other/x.png"},
        {"svn+ssh://h/x", "svn+ssh://h/x"},
        {"a1.b-c:rest", "a1.b-c:rest"},
        {"file:///etc/hostname", "file:///etc/hostname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resolve_url(base, c.reference), c.resolved);
    }
}

// Scheme and host compare without regard to case, a missing port counts as the scheme's default
// (80 for http, 443 for https), and user information is ignored. In [::1]:8000 the colons inside
// the brackets belong to the address, so the port is what follows the bracket.
TEST(UrlOrigin, SameServerMeansSameSchemeHostAndPort) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://db.example/3_Records/", "http://db.example/3_Records/x/a.txt", true},
        {"http://db.example/", "http://DB.Example:80/a.txt", true},
        {"HTTPS://db.example/", "https://db.example:443/a.txt", true},
        {"http://user@db.example:8000/", "http://db.example:8000/a.txt", true},
        {"http://[::1]:8000/", "http://[::1]:8000/a.txt", true},
        {"http://db.example/", "http://db.example:8000/a.txt", false},
        {"http://db.example/", "https://db.example/a.txt", false},
        {"http://db.example/", "http://mirror.example/a.txt", false},
        {"http://[::1]:8000/", "http://[::1]:8001/a.txt", false},
        {"http://db.example/", "file:///etc/hostname", false},
        {"http://db.example/", "relative/a.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(same_origin(c.a, c.b), c.same);
        // The swapped call checks that the answer does not depend on which URL comes first, also
        // when one of them is relative and has no origin.
        EXPECT_EQ(same_origin(c.b, c.a), c.same);
    }
}

}  // namespace
