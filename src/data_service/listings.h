#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data_service/time_limit.h"

namespace data_service {

// The href="…" link texts of the page at `url`, percent-decoded, in document order. The fetch
// ends by `limit` at the latest (as every fetch below), besides its own deadline.
std::vector<std::string> links(std::string_view url, const TimeLimit& limit = {});
// The link-reading rule on a page already fetched (exposed for tests).
std::vector<std::string> extract_links(std::string_view page);
// The links of a listing page already fetched, percent-decoded, as links() gives them.
std::vector<std::string> links_in_page(std::string_view page);

// The remote events, newest first (duplicates kept).
std::vector<std::string> list_remote_events(const TimeLimit& limit = {});

struct EnvelopeMap {
    std::string label;
    std::string url;  // absolute
    bool operator==(const EnvelopeMap&) const = default;
};

// ENVELOPE_MAPS: the "horizontal" and "vertical" lists, in listing order.
struct EnvelopeMaps {
    std::vector<EnvelopeMap> horizontal;
    std::vector<EnvelopeMap> vertical;
    bool operator==(const EnvelopeMaps&) const = default;
};

// Both folders are listed side by side (see requests_overlap()); a stop request cancels the listings and
// throws.
EnvelopeMaps list_shakemap_envelopes(std::stop_token stop = {}, const TimeLimit& limit = {});
// The label of an envelope image file name ("Envelope_PGA_h.png" gives "PGA").
std::string envelope_label(std::string_view file_name);

}  // namespace data_service
