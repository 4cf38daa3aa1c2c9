#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "web/byte_range.h"
#include "web/json_depth.h"
#include "web/request_guard.h"

namespace {

using web::RangeAnswer;
using web::Refusal;

constexpr int PORT = 8050;

TEST(RequestGuard, OnlyThisServerAddressedFromNoPageOrItsOwnPage) {
    using Fields = std::vector<std::string>;
    struct Case {
        Fields hosts;
        Fields origins;
        const char* method;
        int port;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {{"127.0.0.1:8050"}, {}, "GET", PORT, std::nullopt},
        {{"localhost:8050"}, {}, "GET", PORT, std::nullopt},
        {{"LocalHost:8050"}, {"http://LOCALHOST:8050"}, "POST", PORT, std::nullopt},
        {{"127.0.0.1:8050"}, {"http://127.0.0.1:8050"}, "POST", PORT, std::nullopt},
        {{"127.0.0.1:8050"}, {"http://localhost:8050"}, "POST", PORT, std::nullopt},
        {{" \t127.0.0.1:8050\t "}, {" http://127.0.0.1:8050 "}, "POST", PORT, std::nullopt},
        // A browser leaves HTTP's default port out of both headers.
        {{"127.0.0.1"}, {"http://127.0.0.1"}, "POST", 80, std::nullopt},
        // DNS rebinding: a foreign name that resolves to the loopback address.
        {{"evil.example:8050"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{"evil.example"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{"127.0.0.1"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{"127.0.0.1:8051"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{"127.0.0.1:80500"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{"127.0.0.1.evil.example:8050"}, {}, "GET", PORT, Refusal::ForeignHost},
        {{""}, {}, "GET", PORT, Refusal::ForeignHost},
        {{}, {}, "GET", PORT, Refusal::ForeignHost},
        // One Host, and one without control characters (RFC 9112 3.2).
        {{"127.0.0.1:8050", "127.0.0.1:8050"}, {}, "GET", PORT, Refusal::BadHost},
        {{"127.0.0.1:8050", "evil.example"}, {}, "GET", PORT, Refusal::BadHost},
        {{std::string("127.0.0.1:8050\0", 15)}, {}, "GET", PORT, Refusal::BadHost},
        {{"127.0.0.1:8050\x7f"}, {}, "GET", PORT, Refusal::BadHost},
        {{"127.0.0.1\r:8050"}, {}, "GET", PORT, Refusal::BadHost},
        {{"127.0.0.1:8050"}, {"http://evil.example"}, "POST", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {"http://127.0.0.1:9999"}, "POST", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {"https://127.0.0.1:8050"}, "GET", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {"http://127.0.0.1:8050.evil.example"}, "POST", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"},
         {"http://127.0.0.1:8050", "http://evil.example"},
         "POST",
         PORT,
         Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"},
         {"http://127.0.0.1:8050", "http://127.0.0.1:8050"},
         "GET",
         PORT,
         Refusal::ForeignOrigin},
        // Sandboxed frames and file pages send "null". An empty Origin names no page: foreign where a
        // request can change something, as good as none where it only reads.
        {{"127.0.0.1:8050"}, {"null"}, "POST", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {""}, "POST", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {" \t "}, "DELETE", PORT, Refusal::ForeignOrigin},
        {{"127.0.0.1:8050"}, {""}, "GET", PORT, std::nullopt},
        {{"127.0.0.1:8050"}, {" "}, "HEAD", PORT, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string trace = c.method;
        for (const auto& host : c.hosts) trace += " Host[" + host + "]";
        for (const auto& origin : c.origins) trace += " Origin[" + origin + "]";
        SCOPED_TRACE(trace);
        EXPECT_EQ(web::refusal_for(c.hosts, c.origins, c.method, c.port), c.refusal);
    }
}

TEST(RequestGuard, FieldValuesAreEveryLineOfThatNameAsSent) {
    const std::string head =
        "POST /x HTTP/1.1\r\nHOST: a\r\nX-Host: b\r\nhost:\t c \r\nHost: d\nOrigin:\r\nHost : e\r\n\r\n";
    EXPECT_EQ(web::field_values(head, "Host"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(web::field_values(head, "origin"), (std::vector<std::string>{""}));
    EXPECT_TRUE(web::field_values(head, "Cookie").empty());
}

TEST(RequestGuard, MediaTypeIgnoresParametersAndCase) {
    struct Case {
        const char* content_type;
        bool json;
    };
    const Case cases[] = {
        {"application/json", true},
        {"Application/JSON; charset=utf-8", true},
        {" application/json ;charset=UTF-8", true},
        {"text/plain", false},
        {"text/plain;charset=UTF-8", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=application/json", false},
        {"application/jsonp", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(web::has_media_type(c.content_type, "application/json"), c.json);
    }
}

TEST(ByteRange, OneRangeIsAPartSeveralTheWholeNoneInsideUnsatisfiable) {
    constexpr auto WHOLE = RangeAnswer::Kind::Whole;
    constexpr auto PART = RangeAnswer::Kind::Part;
    constexpr auto NONE = RangeAnswer::Kind::Unsatisfiable;
    struct Case {
        const char* header;
        std::uintmax_t size;
        RangeAnswer::Kind kind;
        std::uintmax_t first = 0;
        std::uintmax_t length = 0;
    };
    const Case cases[] = {
        {"", 1000, WHOLE},
        {"bytes=0-10", 1000, PART, 0, 11},
        {"BYTES=0-10", 1000, PART, 0, 11},
        {"bytes=990-", 1000, PART, 990, 10},
        {"bytes=-100", 1000, PART, 900, 100},
        {"bytes=-5000", 1000, PART, 0, 1000},
        {"bytes=500-99999", 1000, PART, 500, 500},
        {"bytes=999-999", 1000, PART, 999, 1},
        {"bytes=0-99999999999999999999999999", 1000, PART, 0, 1000},
        {"bytes= 0-10 ,", 1000, PART, 0, 11},
        {"bytes=1000-", 1000, NONE},
        {"bytes=5000-6000", 1000, NONE},
        {"bytes=99999999999999999999999999-", 1000, NONE},
        {"bytes=-0", 1000, NONE},
        {"bytes=0-", 0, NONE},
        {"bytes=-10", 0, NONE},
        {"bytes=2000-3000, 4000-5000", 1000, NONE},
        // Several ranges, overlapping or not: the whole body, never more.
        {"bytes=0-10,20-30", 1000, WHOLE},
        {"bytes=0-999,0-999,0-999", 1000, WHOLE},
        {"bytes=0-10,5000-6000", 1000, WHOLE},
        // Ignored: another unit or a malformed range.
        {"items=0-10", 1000, WHOLE},
        {"bytes=10-5", 1000, WHOLE},
        {"bytes=abc", 1000, WHOLE},
        {"bytes=1-2-3", 1000, WHOLE},
        {"bytes=+1-2", 1000, WHOLE},
        {"bytes=-", 1000, WHOLE},
        {"bytes=", 1000, WHOLE},
        {"bytes=,", 1000, WHOLE},
        {"bytes=0-10,x", 1000, WHOLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " of " + std::to_string(c.size));
        const RangeAnswer answer = web::answer_range(c.header, c.size);
        EXPECT_EQ(answer.kind, c.kind);
        if (c.kind == PART) {
            EXPECT_EQ(answer.first, c.first);
            EXPECT_EQ(answer.length, c.length);
        }
    }
}

std::string nested_lists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDepth, CountsOpenArraysAndObjectsOutsideTexts) {
    struct Case {
        std::string text;
        std::size_t max_depth;
        bool too_deep;
    };
    const Case cases[] = {
        {"1", 0, false},
        {"[]", 0, true},
        {"[]", 1, false},
        {nested_lists(64), 64, false},
        {nested_lists(65), 64, true},
        {R"({"a":{"b":[1,{"c":[]}]}})", 5, false},
        {R"({"a":{"b":[1,{"c":[]}]}})", 4, true},
        // Siblings do not add up.
        {"[[],[],[],[]]", 2, false},
        // Brackets inside texts are not nesting.
        {R"(["[[[[[[\"[[[["])", 1, false},
        // Invalid before it gets deep: not this check's concern; invalid after it: still too deep.
        {"[x" + nested_lists(100), 10, false},
        {nested_lists(100) + "x", 10, true},
        // Unclosed, as a truncated or hostile body may be.
        {std::string(200'000, '['), 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(web::nests_deeper_than(c.text, c.max_depth), c.too_deep);
    }
}

}  // namespace
