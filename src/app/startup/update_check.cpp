/*
 * Decides whether a newer viewer release is published. online_update_available fetches the
 * manifest through remote_viewer_release, parse_viewer_manifest turns its body into a build time
 * and a version text, and is_newer_release compares these with the local build. A manifest that is
 * unreachable or malformed gives no release, which counts as no update.
 */
#include "app/startup/update_check.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "data_service/database_urls.h"
#include "data_service/http_client.h"

namespace app {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr int MIN_YEAR = 1;
constexpr int MAX_HOUR = 23;
constexpr int MAX_MINUTE = 59;
constexpr int MONTHS_IN_YEAR = 12;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads between `min_digits` and `max_digits` decimal digits at `position`, moving past them.
std::optional<int> read_number(std::string_view text, std::size_t& position, std::size_t min_digits,
                               std::size_t max_digits) {
    // The callers ask for at most four digits, so the int cannot overflow. A failed read leaves
    // `position` after the digits it took, so a caller must give up rather than read on from
    // there.
    int value = 0;
    std::size_t count = 0;
    while (position < text.size() && count < max_digits && is_digit(text[position])) {
        value = value * 10 + (text[position] - '0');
        ++position;
        ++count;
    }
    if (count < min_digits) return std::nullopt;
    if (position < text.size() && is_digit(text[position])) return std::nullopt;  // too many digits
    return value;
}

bool read_char(std::string_view text, std::size_t& position, char expected) {
    if (position >= text.size() || text[position] != expected) return false;
    ++position;
    return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` indexes the table and must already be from 1 to 12; parse_build_datetime checks it
// first. February 2024 and 2000 have 29 days, February 1900 has 28.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// The text a manifest's "version" stands for: a JSON string with its surrounding blanks removed, a
// number in its shortest decimal form, any other value in its JSON text.
std::string version_text(const nlohmann::json& value) {
    if (value.is_string()) return std::string(viewer::trim(value.get_ref<const std::string&>()));
    // dump() would keep the quotes around a string, hence the separate case above.
    return value.dump();
}

}  // namespace

// Each run of digits becomes one number and every other character only separates: "v1.10-rc2"
// gives {1, 10, 2}. Text without a digit gives {0}, so the result is never empty.
std::vector<std::uint64_t> version_numbers(std::string_view version) {
    constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> numbers;
    std::size_t position = 0;
    while (position < version.size()) {
        if (!is_digit(version[position])) {
            ++position;
            continue;
        }
        std::uint64_t value = 0;
        for (; position < version.size() && is_digit(version[position]); ++position) {
            const auto digit = static_cast<std::uint64_t>(version[position] - '0');
            // The test comes before the multiplication, so the value cannot wrap round. A number
            // too large for 64 bits stays at the largest value through its remaining digits and
            // still compares as very new.
            value = value > (LARGEST - digit) / 10 ? LARGEST : value * 10 + digit;
        }
        numbers.push_back(value);
    }
    if (numbers.empty()) numbers.push_back(0);
    return numbers;
}

// Reads day/month/year, blanks, then hour:minute: "7/3/2024 9:05" is 7 March 2024, 09:05. The
// whole text must match, so blanks before the day or after the minute give no result. Ranges are
// checked only once all five numbers are read.
std::optional<viewer::LocalDateTime> parse_build_datetime(std::string_view text) {
    std::size_t position = 0;
    const auto day = read_number(text, position, 1, 2);
    if (!day || !read_char(text, position, '/')) return std::nullopt;
    const auto month = read_number(text, position, 1, 2);
    if (!month || !read_char(text, position, '/')) return std::nullopt;
    const auto year = read_number(text, position, 4, 4);
    if (!year) return std::nullopt;
    const std::size_t blanks_start = position;
    while (position < text.size() && is_blank(text[position])) ++position;
    if (position == blanks_start) return std::nullopt;
    const auto hour = read_number(text, position, 1, 2);
    if (!hour || !read_char(text, position, ':')) return std::nullopt;
    const auto minute = read_number(text, position, 1, 2);
    if (!minute || position != text.size()) return std::nullopt;

    if (*year < MIN_YEAR || *month < 1 || *month > MONTHS_IN_YEAR) return std::nullopt;
    if (*day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (*hour > MAX_HOUR || *minute > MAX_MINUTE) return std::nullopt;
    return viewer::LocalDateTime{*year, *month, *day, *hour, *minute};
}

std::optional<ViewerRelease> parse_viewer_manifest(std::string_view body) {
    if (body.starts_with(UTF8_BYTE_ORDER_MARK)) body.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    // The parser rejects ill-formed UTF-8, so a body that is not UTF-8 gives no release.
    const auto manifest = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a parse error yields a discarded value, which is not an object either,
    // so this one test covers both bad JSON and the wrong kind of JSON.
    if (!manifest.is_object()) return std::nullopt;
    const auto built_on = manifest.find("built_on");
    const auto version = manifest.find("version");
    if (built_on == manifest.end() || version == manifest.end() || !built_on->is_string())
        return std::nullopt;
    const auto date_time = parse_build_datetime(built_on->get_ref<const std::string&>());
    if (!date_time) return std::nullopt;
    return ViewerRelease{*date_time, version_text(*version)};
}

// The build time decides first, so an older build is not an update whatever its version. Versions
// count only when the times are equal, and as numbers: {1, 9} comes before {1, 10}, though as text
// "1.9" would sort after "1.10".
bool is_newer_release(const ViewerRelease& release) {
    if (release.built_on != viewer::LOCAL_BUILD_DATETIME)
        return release.built_on > viewer::LOCAL_BUILD_DATETIME;
    // Element by element, the first difference deciding; of two sequences where one begins the
    // other, the longer is newer. That is exactly the lexicographic order.
    return version_numbers(viewer::LOCAL_VERSION) < version_numbers(release.version);
}

std::optional<ViewerRelease> remote_viewer_release(const data_service::TimeLimit& limit) {
    try {
        // The manifest is tiny: waiting for data and the rate window both end after the manifest time-out.
        data_service::HttpSession session(
            data_service::HttpOptions{.timeout_seconds = MANIFEST_TIMEOUT_SECONDS,
                                      .minimum_rate_window_seconds = MANIFEST_TIMEOUT_SECONDS});
        return parse_viewer_manifest(
            session.get(data_service::manifest_url(), data_service::Deadline::None, limit));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool online_update_available(const data_service::TimeLimit& limit) noexcept {
    try {
        const auto release = remote_viewer_release(limit);
        return release.has_value() && is_newer_release(*release);
    } catch (...) {
        // remote_viewer_release catches only std::exception, and the comparison can throw as well.
        // Whatever gets this far must stop here, because leaving a noexcept function would
        // terminate the process.
        return false;
    }
}

}  // namespace app
