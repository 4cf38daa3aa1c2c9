#include "data_service/listings.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "common/event_id.h"
#include "common/text.h"
#include "data_service/database_urls.h"
#include "data_service/http_client.h"
#include "data_service/url.h"

namespace data_service {

namespace {

constexpr std::string_view LINK_START = "href=\"";
constexpr std::string_view LINK_STOPS = "\"?#";

constexpr std::array<std::string_view, 3> ENVELOPE_IMAGE_ENDINGS = {".jpg", ".jpeg", ".png"};

struct OrdinateLabel {
    std::string_view ordinate;  // lower case
    std::string_view label;
};
constexpr std::array<OrdinateLabel, 4> ENVELOPE_ORDINATES = {{
    {"pga", "PGA"},
    {"sa03s", "Sa(0.3 s)"},
    {"sa3s", "Sa(0.3 s)"},
    {"sa1s", "Sa(1 s)"},
}};

struct EnvelopeFolder {
    std::vector<EnvelopeMap> EnvelopeMaps::*list;
    std::string_view folder;
};
constexpr std::array<EnvelopeFolder, 2> ENVELOPE_FOLDERS = {{
    {&EnvelopeMaps::horizontal, "Horizontal/"},
    {&EnvelopeMaps::vertical, "Vertical/"},
}};

// The name without its last extension; leading dots belong to the name (".png" has no extension).
std::string_view file_stem(std::string_view name) {
    const auto first_non_dot = name.find_first_not_of('.');
    if (first_non_dot == std::string_view::npos) return name;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < first_non_dot) return name;
    return name.substr(0, dot);
}

// The leftmost "_<ordinate>_" in the stem, letter case ignored; the ordinate as written, or the whole
// stem when there is none.
std::string_view envelope_ordinate(std::string_view stem) {
    const std::string lower = viewer::to_lower_ascii(stem);
    for (std::size_t at = lower.find('_'); at != std::string::npos; at = lower.find('_', at + 1)) {
        for (const auto& entry : ENVELOPE_ORDINATES) {
            const auto word = entry.ordinate;
            const auto after = at + 1 + word.size();
            if (after < lower.size() && lower.compare(at + 1, word.size(), word) == 0 &&
                lower[after] == '_') {
                return stem.substr(at + 1, word.size());
            }
        }
    }
    return stem;
}

bool is_envelope_image(std::string_view link) {
    return std::any_of(
        ENVELOPE_IMAGE_ENDINGS.begin(), ENVELOPE_IMAGE_ENDINGS.end(),
        [&](std::string_view ending) { return viewer::ends_with_ignoring_case(link, ending); });
}

}  // namespace

std::vector<std::string> extract_links(std::string_view page) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = page.find(LINK_START, at)) != std::string_view::npos) {
        const auto start = at + LINK_START.size();
        auto end = page.find_first_of(LINK_STOPS, start);
        if (end == std::string_view::npos) end = page.size();
        if (end > start) {
            found.emplace_back(page.substr(start, end - start));
            at = end;
        } else {
            at = start;
        }
    }
    return found;
}

std::vector<std::string> links_in_page(std::string_view page) {
    const std::string text = to_valid_utf8(page);
    std::vector<std::string> decoded;
    for (const auto& link : extract_links(text)) decoded.push_back(percent_decode(link));
    return decoded;
}

std::vector<std::string> links(std::string_view url, const TimeLimit& limit) {
    return links_in_page(request(url, Deadline::Listing, limit));
}

std::vector<std::string> list_remote_events(const TimeLimit& limit) {
    std::vector<std::string> events;
    for (auto& link : links(records_url(), limit)) {
        if (!link.ends_with('/')) continue;
        while (!link.empty() && link.back() == '/') link.pop_back();
        if (viewer::is_event_identifier(link)) events.push_back(std::move(link));
    }
    std::sort(events.begin(), events.end(), std::greater<>());
    return events;
}

std::string envelope_label(std::string_view file_name) {
    const std::string name = last_path_segment(file_name);
    const auto ordinate = envelope_ordinate(file_stem(name));
    const std::string key = viewer::to_lower_ascii(ordinate);
    for (const auto& entry : ENVELOPE_ORDINATES) {
        if (entry.ordinate == key) return std::string(entry.label);
    }
    return std::string(ordinate);
}

EnvelopeMaps list_shakemap_envelopes(std::stop_token stop, const TimeLimit& limit) {
    std::vector<std::string> folder_urls;
    for (const auto& direction : ENVELOPE_FOLDERS)
        folder_urls.push_back(resolve_url(envelopes_url(), direction.folder));
    const std::vector<std::string> pages = request_bodies(
        folder_urls,
        BatchOptions{.deadline = Deadline::Listing, .stop = std::move(stop), .failed = {}, .limit = limit});

    EnvelopeMaps maps;
    for (std::size_t folder = 0; folder < ENVELOPE_FOLDERS.size(); ++folder) {
        const std::string& folder_url = folder_urls[folder];
        auto& list = maps.*ENVELOPE_FOLDERS[folder].list;
        for (const auto& link : links_in_page(pages[folder])) {
            if (!is_envelope_image(link)) continue;
            // The page shows these and the viewer fetches them: only the database's own files.
            std::string url = resolve_url(folder_url, link);
            if (!same_origin(url, folder_url)) continue;
            list.push_back(EnvelopeMap{envelope_label(link), std::move(url)});
        }
    }
    return maps;
}

}  // namespace data_service
