/*
 * Keeps recently used events and their converted shaking-map images in memory, both behind one
 * lock. The class orders its entries by use and hands back what it evicts; the free functions take
 * the lock and keep the two caches in step. Storing an event removes the images of the events it
 * pushes out, and an image is stored only while a held event lists its map. Code that uses the
 * shared instances directly must hold the lock itself.
 */
#include "app/selection/event_cache.h"

#include <algorithm>
#include <set>

namespace app {

std::recursive_mutex EVENT_CACHE_LOCK;
EventCache EVENT_CACHE;
ShakeImageCache SHAKE_IMAGE_CACHE;

EventPtr EventCache::find(std::string_view name) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.name == name; });
    if (found == entries_.end()) return nullptr;
    // Splicing relinks the node at the end without copying the entry, so `back()` is the entry
    // just found.
    entries_.splice(entries_.end(), entries_, found);
    return entries_.back().event;
}

EventPtr EventCache::find_whole(std::string_view name) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        // The state is part of the search, so a partial copy keeps its place in the order and
        // comes no further from eviction.
        return entry.name == name && entry.state == CopyState::Whole;
    });
    if (found == entries_.end()) return nullptr;
    entries_.splice(entries_.end(), entries_, found);
    return entries_.back().event;
}

std::vector<EventPtr> EventCache::insert(EventPtr event, CopyState state) {
    std::vector<EventPtr> evicted;
    if (!event) return evicted;
    // Copied first, because `event` is moved into the entry below.
    std::string name = event->name;
    // A replaced entry is dropped here and not returned as evicted.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.name == name; });
    entries_.push_back({std::move(name), std::move(event), state});
    // With capacity 4 and A, B, C, D held, inserting E makes five entries and evicts A. A capacity
    // of 0 would evict the new event itself.
    while (entries_.size() > capacity_) {
        evicted.push_back(std::move(entries_.front().event));
        entries_.pop_front();
    }
    return evicted;
}

bool EventCache::lists_map(const std::filesystem::path& map_path) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        const auto& maps = entry.event->shaking_maps;
        return std::find(maps.begin(), maps.end(), map_path) != maps.end();
    });
}

std::vector<std::string> EventCache::names() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.name);
    return result;
}

EventPtr event_from_cache(const std::optional<std::string>& name) {
    const std::string key = name.value_or(std::string());
    std::lock_guard lock(EVENT_CACHE_LOCK);
    return EVENT_CACHE.find(key);
}

EventPtr whole_event_from_cache(const std::string& name) {
    std::lock_guard lock(EVENT_CACHE_LOCK);
    return EVENT_CACHE.find_whole(name);
}

void remember_event(EventPtr event, CopyState state) {
    // Evicted events are released after the lock, so freeing their arrays delays no other request.
    std::vector<EventPtr> evicted;
    // Locals are destroyed in reverse order: the lock goes first, then `evicted`. Declaring the
    // lock above the vector would free the events while it is still held.
    std::lock_guard lock(EVENT_CACHE_LOCK);
    evicted = EVENT_CACHE.insert(std::move(event), state);
    for (const EventPtr& gone : evicted) {
        const std::set<std::filesystem::path> maps(gone->shaking_maps.begin(), gone->shaking_maps.end());
        std::erase_if(SHAKE_IMAGE_CACHE, [&](const auto& entry) { return maps.contains(entry.first); });
    }
}

std::optional<std::string> cached_shake_image(const std::filesystem::path& image_path) {
    std::lock_guard lock(EVENT_CACHE_LOCK);
    const auto found = SHAKE_IMAGE_CACHE.find(image_path);
    if (found == SHAKE_IMAGE_CACHE.end()) return std::nullopt;
    // Returns a copy of the text, which stays valid if another thread evicts the image once the
    // lock is gone.
    return found->second;
}

void remember_shake_image(const std::filesystem::path& image_path, std::string data_uri) {
    std::lock_guard lock(EVENT_CACHE_LOCK);
    // The test and the store share one lock, so the event can't be evicted between them and leave
    // an image behind.
    if (EVENT_CACHE.lists_map(image_path)) SHAKE_IMAGE_CACHE[image_path] = std::move(data_uri);
}

std::size_t EventCache::array_bytes() const {
    std::size_t bytes = 0;
    for (const Entry& entry : entries_) bytes += event_array_bytes(*entry.event);
    return bytes;
}

std::size_t event_array_bytes(const data_service::Event& event) {
    std::size_t values = 0;
    // Counts capacity, not size: a row of 3 values with room for 4 adds 4 doubles, 32 bytes where
    // a double takes 8.
    const auto add = [&values](const std::vector<double>& row) { values += row.capacity(); };
    for (const auto& row : event.times) add(row);
    for (const auto& row : event.periods) add(row);
    for (const auto& rows : event.records) std::for_each(rows.begin(), rows.end(), add);
    for (const auto& rows : event.spectra) std::for_each(rows.begin(), rows.end(), add);
    return values * sizeof(double);
}

MemoryCacheUse memory_cache_use() {
    std::lock_guard lock(EVENT_CACHE_LOCK);
    // The image bytes start at 0 and are summed below under the same lock, so all the figures
    // describe one moment.
    MemoryCacheUse use{EVENT_CACHE.size(), EVENT_CACHE.array_bytes(), SHAKE_IMAGE_CACHE.size(), 0};
    for (const auto& [path, data_uri] : SHAKE_IMAGE_CACHE) use.shake_image_bytes += data_uri.capacity();
    return use;
}

void reset_memory_caches() {
    std::lock_guard lock(EVENT_CACHE_LOCK);
    EVENT_CACHE.clear();
    SHAKE_IMAGE_CACHE.clear();
}

}  // namespace app
