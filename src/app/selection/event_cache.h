#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_service/event.h"

namespace app {

using EventPtr = std::shared_ptr<const data_service::Event>;

// Each cached Event holds every record and spectrum of its stations, so only a few stay in memory.
inline constexpr std::size_t MAX_MEMORY_EVENTS = 4;

// Whether an event in memory holds everything the database published for it, or came from a disk copy
// whose download never finished and that lacks stations the catalogue lists, or that holds damaged files.
enum class CopyState { Whole, Partial };

// Loaded events keyed by identifier, least recently used first. Not thread-safe by itself: the shared
// instance is guarded by EVENT_CACHE_LOCK. Entries leave by eviction only; a binding that holds an
// EventPtr keeps its Event alive after the eviction.
class EventCache {
  public:
    explicit EventCache(std::size_t capacity = MAX_MEMORY_EVENTS) : capacity_(capacity) {}

    // The event stored under `name`, which becomes the most recently used; null when absent.
    EventPtr find(std::string_view name);
    // The same, but only an event held as a whole copy; a partial one is found as absent and not used.
    EventPtr find_whole(std::string_view name);
    // Stores `event` under its name as the most recently used entry, replacing any entry of that name,
    // and returns the entries evicted to keep within the capacity, least recently used first.
    std::vector<EventPtr> insert(EventPtr event, CopyState state = CopyState::Whole);

    // Whether an event held lists `map_path` among its shaking maps.
    bool lists_map(const std::filesystem::path& map_path) const;
    // Identifiers, least recently used first.
    std::vector<std::string> names() const;
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // The bytes of the arrays of the events held (event_array_bytes).
    std::size_t array_bytes() const;

  private:
    std::size_t capacity_;
    // A handful of entries: a list searched linearly beats any index here.
    struct Entry {
        std::string name;
        EventPtr event;
        CopyState state = CopyState::Whole;
    };
    std::list<Entry> entries_;
};

// Shaking-map image path -> PNG data URI; emptied of an event's maps when the event is evicted.
using ShakeImageCache = std::map<std::filesystem::path, std::string>;

// Guards EVENT_CACHE and SHAKE_IMAGE_CACHE. Re-entrant, so a holder may call the helpers below.
extern std::recursive_mutex EVENT_CACHE_LOCK;
extern EventCache EVENT_CACHE;
extern ShakeImageCache SHAKE_IMAGE_CACHE;

// The event held for `name` (none or empty finds nothing); a hit counts as a use.
EventPtr event_from_cache(const std::optional<std::string>& name);
// The event held for `name` when it is a whole copy; a partial copy must not stand in for the event a
// new download would give, so it is found as absent.
EventPtr whole_event_from_cache(const std::string& name);
// Keeps `event` as the most recently used and evicts down to MAX_MEMORY_EVENTS, dropping the cached
// shaking images of every evicted event.
void remember_event(EventPtr event, CopyState state = CopyState::Whole);

// The shaking-image cache under EVENT_CACHE_LOCK. An image is kept only while an event in memory lists
// its map: one converted after its event left is not stored, since nothing would ever remove it.
std::optional<std::string> cached_shake_image(const std::filesystem::path& image_path);
void remember_shake_image(const std::filesystem::path& image_path, std::string data_uri);

// The bytes an event's arrays take (times, records, periods, spectra, as allocated): nearly all of its
// memory.
std::size_t event_array_bytes(const data_service::Event& event);

// What the two caches hold, under EVENT_CACHE_LOCK.
struct MemoryCacheUse {
    std::size_t events = 0;
    std::size_t event_bytes = 0;  // their arrays
    std::size_t shake_images = 0;
    std::size_t shake_image_bytes = 0;  // their data URI texts
};
MemoryCacheUse memory_cache_use();

// Empties both caches (tests).
void reset_memory_caches();

}  // namespace app
