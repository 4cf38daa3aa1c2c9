/*
 * Checks the in-memory stores behind event selection and the progress records kept beside them. A
 * bare EventCache shows the rules of a cache of four events: insert returns what it evicted, and a
 * lookup counts as a use. The same rules then run through remember_event and event_from_cache,
 * where evicting an event also drops its remembered images. That state is shared by the whole
 * process, so a fixture resets it, while the progress tests stay apart by using names of their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/selection/event_cache.h"
#include "app/selection/load_progress.h"

namespace {

using app::EventPtr;
using Names = std::vector<std::string>;

EventPtr make_event(const std::string& name, std::vector<std::string> maps = {}) {
    auto event = std::make_shared<data_service::Event>();
    event->name = name;
    for (const auto& map : maps) event->shaking_maps.emplace_back("/cache/events/" + name + "/" + map);
    return event;
}

TEST(EventCache, FifthEventEvictsLeastRecentlyUsed) {
    app::EventCache cache;
    for (const char* name : {"A", "B", "C", "D"}) EXPECT_TRUE(cache.insert(make_event(name)).empty());
    const auto evicted = cache.insert(make_event("E"));
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0]->name, "A");
    EXPECT_EQ(cache.names(), (Names{"B", "C", "D", "E"}));
    EXPECT_EQ(cache.find("A"), nullptr);
}

TEST(EventCache, LookupCountsAsUseSoReuseEvictsTheNext) {
    app::EventCache cache;
    for (const char* name : {"A", "B", "C", "D"}) cache.insert(make_event(name));
    // The lookup is itself the step under test: it moves A behind D, which leaves B as the oldest
    // entry.
    ASSERT_NE(cache.find("A"), nullptr);
    EXPECT_EQ(cache.names(), (Names{"B", "C", "D", "A"}));
    const auto evicted = cache.insert(make_event("E"));
    ASSERT_EQ(evicted.size(), 1u);
    EXPECT_EQ(evicted[0]->name, "B");
    EXPECT_EQ(cache.names(), (Names{"C", "D", "A", "E"}));
}

TEST(EventCache, SameNameReplacesAndBecomesMostRecent) {
    app::EventCache cache;
    for (const char* name : {"A", "B", "C", "D"}) cache.insert(make_event(name));
    const EventPtr newer = make_event("A");
    // The cache is full, but a known name takes over its own slot, so four entries stay four and
    // nothing is evicted.
    EXPECT_TRUE(cache.insert(newer).empty());
    EXPECT_EQ(cache.names(), (Names{"B", "C", "D", "A"}));
    EXPECT_EQ(cache.find("A"), newer);
    EXPECT_EQ(cache.find(""), nullptr);
}

// The reset before a test keeps events left by earlier ones from shifting the eviction order; the
// reset after it keeps these events from leaking into later tests.
class MemoryCaches : public ::testing::Test {
  protected:
    void SetUp() override { app::reset_memory_caches(); }
    void TearDown() override { app::reset_memory_caches(); }
};

TEST_F(MemoryCaches, EvictionDropsOnlyTheEvictedEventsImages) {
    const EventPtr a = make_event("A", {"a1.jpg", "a2.png"});
    app::remember_event(a);
    for (const char* name : {"B", "C", "D"}) app::remember_event(make_event(name, {"x.jpg"}));
    for (const auto& path : a->shaking_maps) app::remember_shake_image(path, "data:image/png;base64,AA==");
    const auto b_map = app::event_from_cache(std::string("B"))->shaking_maps.front();
    app::remember_shake_image(b_map, "data:image/png;base64,BB==");

    // This fetch makes A the most recent, so B, C and D are fetched after it. That restores the
    // order A, B, C, D and makes A the one that E pushes out.
    const EventPtr held = app::event_from_cache(std::string("A"));  // a binding still using A
    app::event_from_cache(std::string("B"));
    app::event_from_cache(std::string("C"));
    app::event_from_cache(std::string("D"));
    app::remember_event(make_event("E"));

    EXPECT_EQ(app::event_from_cache(std::string("A")), nullptr);
    for (const auto& path : a->shaking_maps) EXPECT_FALSE(app::cached_shake_image(path)) << path;
    EXPECT_EQ(app::cached_shake_image(b_map), "data:image/png;base64,BB==");
    EXPECT_EQ(app::SHAKE_IMAGE_CACHE.size(), 1u);
    // Eviction gives up only the cache's share of the event; a holder of the pointer still has it
    // whole.
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->shaking_maps.size(), 2u);
}

TEST_F(MemoryCaches, MissingOrEmptyNameFindsNothing) {
    app::remember_event(make_event("A"));
    EXPECT_EQ(app::event_from_cache(std::nullopt), nullptr);
    EXPECT_EQ(app::event_from_cache(std::string()), nullptr);
    EXPECT_NE(app::event_from_cache(std::string("A")), nullptr);
}

TEST(LoadProgress, PercentLosesFractionAndIsClamped) {
    struct Case {
        double given;
        int stored;
    };
    // The fraction is cut, not rounded: 42.9 gives 42. A value such as 1e300 does not fit an int,
    // so the limits have to apply before the conversion.
    for (const Case c : {Case{150, 100}, Case{-3, 0}, Case{42.9, 42}, Case{-0.5, 0}, Case{100, 100},
                         Case{std::nan(""), 0}, Case{1e300, 100}}) {
        SCOPED_TRACE(c.given);
        app::set_load_progress("progress-case", c.given, "stage text", true);
        EXPECT_EQ(app::load_progress("progress-case"), (app::LoadProgress{c.stored, "stage text", true}));
    }
}

TEST(LoadProgress, UnknownNameGetsDefaultAndFinalRecordStays) {
    EXPECT_EQ(app::load_progress("never-selected"), (app::LoadProgress{0, "Preparing event", false}));
    app::set_load_progress("ended", 100, "Event ready", false);
    app::set_load_progress("other", 5, "Preparing event");
    EXPECT_EQ(app::load_progress("ended"), (app::LoadProgress{100, "Event ready", false}));
    EXPECT_EQ(app::load_progress("other"), (app::LoadProgress{5, "Preparing event", true}));
}

}  // namespace
