#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/event_station_residuals.h"

namespace {

using analysis::IndexedMeasure;
using analysis::IndexedRecord;

// Event k of `count` at 2024-01-0k, M 3.5, 3 km deep; a station's record at 10 km with both horizontals
// equal.
IndexedRecord record(int event, const std::string& station, double value) {
    const std::string name = "2024-01-0" + std::to_string(event) + "_00-00-00_UTC";
    return {
        name, "2024-01-0" + std::to_string(event) + "T00:00:00Z", 3.5, 3.0, station, 9.5, 10.0, value, value,
        0.1};
}

// Five events recorded by A, B and C, a sixth by D only; values that vary by event and by station.
IndexedMeasure five_events_and_a_lone_one() {
    IndexedMeasure indexed;
    const std::vector<std::string> stations = {"A", "B", "C"};
    for (int e = 1; e <= 5; ++e) {
        for (std::size_t s = 0; s < stations.size(); ++s) {
            // Event and station factors with a within-event scatter on top.
            const double scatter =
                1.0 + 0.04 * static_cast<double>((7 * e + 3 * static_cast<int>(s)) % 5 - 2);
            const double value =
                0.01 * (1.0 + 0.3 * e) * (1.0 + 0.5 * static_cast<double>(s)) * (e % 2 ? 1.1 : 0.9) * scatter;
            indexed.records.push_back(record(e, stations[s], value));
        }
    }
    indexed.records.push_back(record(6, "D", 0.02));
    indexed.whole_events = 6;
    return indexed;
}

std::vector<std::string> names(const std::vector<analysis::TermRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.name);
    return out;
}

TEST(EventStationResiduals, TermsOnlyForEventsOfThreeStationsAndStationsOfThreeEvents) {
    const analysis::AcrossEventTerms terms = analysis::across_event_terms(five_events_and_a_lone_one(), {});
    ASSERT_FALSE(terms.shortfall.has_value());
    EXPECT_EQ(terms.qualifying_events, 5u);
    EXPECT_EQ(terms.rows.size(), 16u);  // the lone record is fitted too
    EXPECT_EQ(names(terms.event_terms),
              (std::vector<std::string>{"2024-01-01_00-00-00_UTC", "2024-01-02_00-00-00_UTC",
                                        "2024-01-03_00-00-00_UTC", "2024-01-04_00-00-00_UTC",
                                        "2024-01-05_00-00-00_UTC"}));
    std::vector<std::string> stations = names(terms.station_terms);
    std::sort(stations.begin(), stations.end());
    EXPECT_EQ(stations, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(std::is_sorted(terms.station_terms.begin(), terms.station_terms.end(),
                               [](const auto& a, const auto& b) { return a.term.value < b.term.value; }));
    for (const analysis::ResidualRow& row : terms.rows) {
        SCOPED_TRACE(row.event + " " + row.station);
        EXPECT_NEAR(row.residual, std::log10(row.observed / row.median), 1e-12);
        EXPECT_NEAR(row.within, row.residual - terms.c - row.event_term - row.station_term, 1e-15);
    }
    EXPECT_GT(terms.tau, 0.0);
    EXPECT_GT(terms.phi_s2s, 0.0);
}

TEST(EventStationResiduals, FewerThanFiveQualifyingEventsGiveTheMessageAndNoRows) {
    struct Case {
        const char* name;
        std::size_t events_dropped;
        std::size_t whole_events;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"four events", 1, 5,
         "Event and station terms need 5 events recorded by at least 3 stations; the cache holds 4 such "
         "events "
         "(5 whole events cached)."},
        {"one event", 4, 1,
         "Event and station terms need 5 events recorded by at least 3 stations; the cache holds 1 such "
         "event "
         "(1 whole event cached)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedMeasure indexed = five_events_and_a_lone_one();
        indexed.records.erase(indexed.records.begin(),
                              indexed.records.begin() + static_cast<std::ptrdiff_t>(3 * c.events_dropped));
        indexed.records.pop_back();
        indexed.whole_events = c.whole_events;
        const analysis::AcrossEventTerms terms = analysis::across_event_terms(indexed, {});
        ASSERT_TRUE(terms.shortfall.has_value());
        EXPECT_EQ(*terms.shortfall, c.message);
        EXPECT_TRUE(terms.rows.empty());
        EXPECT_TRUE(terms.event_terms.empty());
    }
}

TEST(EventStationResiduals, RecordsWithoutTheCardsObservedValueAreLeftOut) {
    IndexedMeasure indexed = five_events_and_a_lone_one();
    indexed.records[0].ns.reset();  // a spectrum that does not reach the period
    indexed.records[1].ew = 0.0;    // a silent component: no geometric mean
    indexed.records[2].hypocentral_distance_km = std::nan("");
    // The first event keeps no record with a value: four events of three stations remain.
    const analysis::AcrossEventTerms terms = analysis::across_event_terms(indexed, {});
    EXPECT_EQ(terms.qualifying_events, 4u);
    ASSERT_TRUE(terms.shortfall.has_value());
}

}  // namespace
