/*
 * Draws the whole plan of a synthetic earthquake database from a seed and options: sites, events,
 * recording stations, file names and sample counts, without writing any files. `plan_database`
 * draws the shared sites first, then each event from a random stream of its own, then the awkward
 * events if asked for. Only when all events are in place does it assign networks, sort stations by
 * distance and give each station its stream. Within one stream the order of draws matters: adding
 * or moving a draw changes everything drawn after it.
 */
#include "database_plan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "random.h"

namespace fixture {

namespace {

// Identifiers of the independent random streams.
enum Stream : std::uint64_t { STREAM_SITES = 1, STREAM_EVENT = 2, STREAM_AWKWARD = 3, STREAM_STATION = 4 };

// The area of the network and where its earthquakes happen.
constexpr double AREA_LATITUDE_MIN = 40.70;
constexpr double AREA_LATITUDE_MAX = 40.95;
constexpr double AREA_LONGITUDE_MIN = 13.90;
constexpr double AREA_LONGITUDE_MAX = 14.35;
constexpr double NETWORK_CENTRE_LATITUDE = 40.83;
constexpr double NETWORK_CENTRE_LONGITUDE = 14.12;
constexpr double NETWORK_SPREAD_LATITUDE = 0.045;
constexpr double NETWORK_SPREAD_LONGITUDE = 0.075;
constexpr double EPICENTRE_LATITUDE = 40.82;
constexpr double EPICENTRE_LONGITUDE = 14.12;
constexpr double EPICENTRE_SPREAD_LATITUDE = 0.010;
constexpr double EPICENTRE_SPREAD_LONGITUDE = 0.015;
constexpr double DEPTH_MIN_KM = 0.5;
constexpr double DEPTH_MAX_KM = 4.0;
// Magnitudes are drawn as whole tenths and divided by 10, so 46 becomes 4.6 and each value has one
// decimal.
constexpr int MAGNITUDE_MIN_TENTHS = 10;
constexpr int MAGNITUDE_MAX_TENTHS = 46;
// Used both to place a site at a given distance and to measure distances, so the two agree.
constexpr double EARTH_RADIUS_KM = 6371.0;

// Accelerometers of the network record at 200 or 100 samples per second.
constexpr std::array<double, 2> SAMPLING_INTERVALS_S{0.005, 0.01};
// Matched by position to the intervals above; the weights must add up to 1.
constexpr std::array<double, 2> SAMPLING_INTERVAL_WEIGHTS{0.6, 0.4};

constexpr double RECORD_MIN_S = 20.0;
constexpr double RECORD_MAX_S = 90.0;

// The size of this array is also the smallest number of sites drawn. Because 40 is spelled out,
// removing a code without lowering it would leave a null pointer where `network_sites` needs a
// string.
constexpr std::array<const char*, 40> STATION_CODES{
    "CSTR", "NAPA", "SOR0", "VLM1", "VLM2", "ORVA", "SEND", "KAPR", "TLDA", "MRSN",
    "BREX", "QUIL", "DORM", "HALV", "PNTA", "RIVO", "LAGO", "CRTE", "FENN", "GROT",
    "AVIO", "TRSN", "OSN3", "OSN7", "BELV", "CALD", "FUMA", "SPRA", "ZEFR", "NORD",
    "ESTR", "MOLO", "ARGE", "VIGN", "TORA", "PRAT", "LUNE", "MAR2", "COLL", "RUPE"};

struct Site {
    std::string code;
    double latitude;
    double longitude;
    double dt_s;
};

// Rounds to the nearest multiple of `step`: 40.83467 with a step of 1e-4 gives 40.8347.
double round_to(double value, double step) { return std::round(value / step) * step; }

// A value outside the limits is moved to the nearer limit, not drawn again, so each call uses
// exactly one normal draw.
double clamp_normal(Random& random, double mean, double spread, double low, double high) {
    return std::clamp(mean + spread * random.normal(), low, high);
}

// Walks through the weights, taking each one off `u` as it is passed over: 0.75 is not below 0.6,
// the remaining 0.15 is below 0.4, so the interval is 0.01 s.
double pick_sampling_interval(Random& random) {
    double u = random.uniform();
    for (std::size_t i = 0; i < SAMPLING_INTERVALS_S.size(); ++i) {
        if (u < SAMPLING_INTERVAL_WEIGHTS[i]) return SAMPLING_INTERVALS_S[i];
        u -= SAMPLING_INTERVAL_WEIGHTS[i];
    }
    // Reached only if rounding in the subtraction leaves `u` at or above the last weight.
    return SAMPLING_INTERVALS_S.back();
}

Site random_site(Random& random, std::string code) {
    Site site;
    site.code = std::move(code);
    // The 0.01 degree margin keeps sites off the edge of the area: latitudes stay between 40.71
    // and 40.94.
    site.latitude = round_to(clamp_normal(random, NETWORK_CENTRE_LATITUDE, NETWORK_SPREAD_LATITUDE,
                                          AREA_LATITUDE_MIN + 0.01, AREA_LATITUDE_MAX - 0.01),
                             1e-4);
    site.longitude = round_to(clamp_normal(random, NETWORK_CENTRE_LONGITUDE, NETWORK_SPREAD_LONGITUDE,
                                           AREA_LONGITUDE_MIN + 0.01, AREA_LONGITUDE_MAX - 0.01),
                              1e-4);
    site.dt_s = pick_sampling_interval(random);
    return site;
}

// The permanent stations of the network; events are recorded by a subset of them.
std::vector<Site> network_sites(std::uint64_t seed, int count) {
    // All sites come one after another from a single stream, so a larger `count` adds sites at the
    // end and leaves the earlier ones as they were.
    Random random = Random::for_stream(seed, {STREAM_SITES});
    std::vector<Site> sites;
    for (int i = 0; i < count; ++i) {
        // Sites past the named codes get numbered ones of two digits: index 40 gives "OS00", index
        // 50 gives "OS10".
        const int beyond = i - static_cast<int>(STATION_CODES.size());
        const std::string code =
            beyond < 0 ? STATION_CODES[i] : (beyond < 10 ? "OS0" : "OS") + std::to_string(beyond);
        sites.push_back(random_site(random, code));
    }
    return sites;
}

OriginTime random_origin(Random& random) {
    using namespace std::chrono;
    const sys_seconds first = sys_days(year{2023} / January / 1);
    const sys_seconds last = sys_days(year{2026} / September / 30);
    const auto span = (last - first).count();
    // The offset is cut to whole seconds, the finest unit an identifier can hold.
    const sys_seconds when =
        first + seconds(static_cast<long long>(random.uniform() * static_cast<double>(span)));
    // Splits the moment into its calendar day and the time since that day's midnight.
    const sys_days day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(when - day);
    return OriginTime{static_cast<int>(date.year()),
                      static_cast<int>(static_cast<unsigned>(date.month())),
                      static_cast<int>(static_cast<unsigned>(date.day())),
                      static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count())};
}

// Fixed width with leading zeros, as in "2023-01-05_07-08-09_UTC", so that text order is time
// order; the sorting of events depends on this. It has no colons, which Windows does not allow in
// folder names.
std::string identifier_of(const OriginTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d_UTC", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// Two events in the same second would share a folder; move the later draw on by a minute.
void make_unique(EventPlan& event, std::set<std::string>& taken) {
    // `insert` reports false when the identifier is already taken, and otherwise reserves it in
    // the same step. Only the minute changes, wrapping from 59 to 0, so the date and hour stay
    // valid.
    while (!taken.insert(identifier_of(event.origin)).second) {
        event.origin.minute = (event.origin.minute + 1) % 60;
    }
    // Set here and nowhere else, so every event must pass through this function before it is
    // sorted or used by name.
    event.identifier = identifier_of(event.origin);
}

// Larger and more distant events get longer records. Magnitude 3.0 at 8 km with a draw of 5 gives
// 20 + 24 + 4 + 5 = 53 s.
double record_duration(Random& random, const Options& options, double magnitude, double distance) {
    const double ceiling = std::min(RECORD_MAX_S, options.duration_max_s);
    // A limit at or below the usual minimum is used as the duration itself. This also keeps the
    // bounds of the clamp below in order, and no random number is drawn in this case.
    if (ceiling <= RECORD_MIN_S) return ceiling;
    const double natural =
        RECORD_MIN_S + 12.0 * (magnitude - 1.0) + 0.5 * distance + random.uniform(0.0, 10.0);
    return std::clamp(natural, RECORD_MIN_S, ceiling);
}

// The event's epicentre and magnitude must already be set, since distance and duration are derived
// from them. The station's own stream is left at 0 until `finish_stations`.
StationPlan station_at(const Site& site, const EventPlan& event, Random& random, const Options& options) {
    StationPlan station;
    station.code = site.code;
    station.record_file_name = site.code + ".txt";
    station.spectrum_file_name = site.code + "_SA.txt";
    station.latitude = site.latitude;
    station.longitude = site.longitude;
    station.dt_s = site.dt_s;
    station.distance_km =
        round_to(distance_km(event.latitude, event.longitude, site.latitude, site.longitude), 0.01);
    const double duration = record_duration(random, options, event.magnitude, station.distance_km);
    // Rounds instead of truncating, because a division that should come out whole can land just
    // below it: 53 s at 0.005 s is 10600 samples.
    station.samples = static_cast<std::size_t>(std::lround(duration / station.dt_s));
    return station;
}

// A site a given distance from the epicentre, for the awkward stations that must be near it.
Site site_near(const EventPlan& event, Random& random, std::string code, double km) {
    const double azimuth = random.uniform(0.0, 2.0 * std::numbers::pi);
    // About 111.2 km for a degree of latitude.
    const double km_per_degree = EARTH_RADIUS_KM * std::numbers::pi / 180.0;
    Site site;
    site.code = std::move(code);
    site.latitude = round_to(event.latitude + km * std::cos(azimuth) / km_per_degree, 1e-4);
    // Degrees of longitude shrink with the cosine of the latitude, to about 84 km at 40.82
    // degrees; without the division the site would end up too close in the east-west direction.
    site.longitude =
        round_to(event.longitude + km * std::sin(azimuth) /
                                       (km_per_degree * std::cos(event.latitude * std::numbers::pi / 180)),
                 1e-4);
    site.dt_s = pick_sampling_interval(random);
    return site;
}

EventPlan random_event(Random& random, const std::vector<Site>& sites, const Options& options) {
    EventPlan event;
    event.origin = random_origin(random);
    event.magnitude = random.integer(MAGNITUDE_MIN_TENTHS, MAGNITUDE_MAX_TENTHS) / 10.0;
    event.depth_km = round_to(random.uniform(DEPTH_MIN_KM, DEPTH_MAX_KM), 0.01);
    event.latitude = round_to(EPICENTRE_LATITUDE + EPICENTRE_SPREAD_LATITUDE * random.normal(), 1e-4);
    event.longitude = round_to(EPICENTRE_LONGITUDE + EPICENTRE_SPREAD_LONGITUDE * random.normal(), 1e-4);
    // Taken from the event's generator and later used by `finish_stations` as the seed of the
    // station streams.
    event.stream = random.next();

    const int count =
        std::min(random.integer(options.stations_min, options.stations_max), static_cast<int>(sites.size()));
    std::vector<std::size_t> order(sites.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A partial shuffle: step `i` swaps in a random entry from those not yet chosen, so the first
    // `count` entries are distinct sites and no station appears twice in an event.
    for (int i = 0; i < count; ++i) {
        const int j = random.integer(i, static_cast<int>(order.size()) - 1);
        std::swap(order[i], order[j]);
    }
    for (int i = 0; i < count; ++i) {
        event.stations.push_back(station_at(sites[order[i]], event, random, options));
    }
    return event;
}

void finish_stations(EventPlan& event) {
    std::stable_sort(
        event.stations.begin(), event.stations.end(),
        [](const StationPlan& a, const StationPlan& b) { return a.distance_km < b.distance_km; });
    for (std::size_t i = 0; i < event.stations.size(); ++i) {
        Random mixer = Random::for_stream(event.stream, {STREAM_STATION, i});
        event.stations[i].stream = mixer.next();
    }
}

// Starts from a random event and adds the stations that make it awkward. Each kind has its own
// stream, so its draws do not depend on how many ordinary events there are. `Uncatalogued` matches
// neither branch: it differs only in its kind.
EventPlan awkward_event(EventKind kind, const Options& options, const std::vector<Site>& sites) {
    Random random = Random::for_stream(options.seed, {STREAM_AWKWARD, static_cast<std::uint64_t>(kind)});
    EventPlan event = random_event(random, sites, options);
    event.kind = kind;
    if (kind == EventKind::AwkwardNames) {
        StationPlan spaced = station_at(site_near(event, random, "MY STA", 2.5), event, random, options);
        // Replaces the name `station_at` derived from the code, to get the upper-case ending.
        spaced.record_file_name = "MY STA.TXT";
        spaced.spectrum_file_name = "MY STA_SA.txt";
        event.stations.push_back(spaced);
    } else if (kind == EventKind::Incomplete) {
        // The empty station is the nearest one, so its catalogue row holds the event's largest values
        // although its files give nothing to show.
        StationPlan empty = station_at(site_near(event, random, "ZERO", 0.6), event, random, options);
        empty.files = StationFiles::ZeroBytes;
        StationPlan no_spectrum = station_at(site_near(event, random, "NOSA", 3.0), event, random, options);
        no_spectrum.files = StationFiles::NoSpectrum;
        event.stations.push_back(empty);
        event.stations.push_back(no_spectrum);
    }
    return event;
}

}  // namespace

// The haversine formula, which stays accurate at the few kilometres usual here. One degree of
// latitude gives about 111.2 km.
double distance_km(double latitude1, double longitude1, double latitude2, double longitude2) {
    constexpr double radians = std::numbers::pi / 180.0;
    const double phi1 = latitude1 * radians;
    const double phi2 = latitude2 * radians;
    const double dphi = phi2 - phi1;
    const double dlambda = (longitude2 - longitude1) * radians;
    const double h = std::sin(dphi / 2) * std::sin(dphi / 2) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dlambda / 2) * std::sin(dlambda / 2);
    // Rounding could push the root slightly above 1, where `asin` would return NaN.
    return 2.0 * EARTH_RADIUS_KM * std::asin(std::min(1.0, std::sqrt(h)));
}

const char* describe(EventKind kind) {
    switch (kind) {
        case EventKind::Ordinary:
            return "ordinary";
        case EventKind::AwkwardNames:
            return "awkward-names";
        case EventKind::Incomplete:
            return "incomplete";
        case EventKind::Uncatalogued:
            return "uncatalogued";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

DatabasePlan plan_database(const Options& options) {
    constexpr int MIN_NETWORK_SITES = static_cast<int>(STATION_CODES.size());
    // Gives at least 40 sites and never fewer than `stations_max`, so an event can always have the
    // number of stations drawn for it.
    const std::vector<Site> sites =
        network_sites(options.seed, std::max(MIN_NETWORK_SITES, options.stations_max));

    DatabasePlan plan;
    plan.seed = options.seed;
    std::set<std::string> taken;
    for (int k = 0; k < options.events; ++k) {
        // One stream per index, so asking for more events leaves the draws of the earlier ones
        // unchanged.
        Random random = Random::for_stream(options.seed, {STREAM_EVENT, static_cast<std::uint64_t>(k)});
        EventPlan event = random_event(random, sites, options);
        make_unique(event, taken);
        plan.events.push_back(std::move(event));
    }
    // Done before the awkward events are appended, which keeps those at the end whatever their
    // dates.
    std::sort(plan.events.begin(), plan.events.end(),
              [](const EventPlan& a, const EventPlan& b) { return a.identifier < b.identifier; });
    if (options.awkward) {
        for (const EventKind kind :
             {EventKind::AwkwardNames, EventKind::Incomplete, EventKind::Uncatalogued}) {
            EventPlan event = awkward_event(kind, options, sites);
            // Shares `taken` with the ordinary events, so no two folders in the whole plan have
            // the same name.
            make_unique(event, taken);
            plan.events.push_back(std::move(event));
        }
    }
    // The two networks deliver alternate events: RAN its unprocessed waveforms, INGV its processed ones.
    for (std::size_t i = 0; i < plan.events.size(); ++i) {
        // Goes by final position, even for RAN and odd for INGV, so it has to follow the sort and
        // the appending.
        plan.events[i].network = i % 2 == 0 ? Network::Ran : Network::Ingv;
        finish_stations(plan.events[i]);
    }
    return plan;
}

}  // namespace fixture
