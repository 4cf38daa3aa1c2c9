/*
 * Keeps the values computed from each cached event in an SQLite file inside the cache folder, so
 * that questions across many events need not read all their files again. Each query goes through
 * with_index, which opens the database, and first runs refresh, which compares stored fingerprints
 * with the event folders and reads again only what changed. An event that is already loaded can be
 * written directly, without a refresh. The cache remains the source of everything stored here, so
 * a damaged file or one of another layout is discarded and filled anew.
 */
#include "analysis/parameter_index.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "analysis/cache_fingerprint.h"
#include "analysis/gmm_comparison.h"
#include "analysis/record_values.h"
#include "analysis/sqlite_database.h"
#include "analysis/station_hv_record.h"
#include "data_service/catalogue.h"
#include "data_service/disk_cache.h"
#include "data_service/download_record.h"
#include "data_service/event_loader.h"
#include "ground_motion/parallel_tasks.h"

namespace analysis {
namespace {

// The layout below; a file of any other version is emptied and filled again from the cache.
constexpr std::int64_t SCHEMA_VERSION = 1;
// Marks the file as this program's index ("OSVI").
constexpr std::int64_t APPLICATION_ID = 0x4f535649;
// SQLite's name for a private database in memory, which is gone when its connection closes.
constexpr const char* IN_MEMORY = ":memory:";
// The row of meta that holds the fingerprint of the catalogue workbook from which the stored
// events were computed.
constexpr const char* CATALOGUE_KEY = "catalogue";

// Magnitude and depth may be null because an event that is not whole still gets its row in events.
// The key of measures starts with the measure, so a query for one measure reads one contiguous
// range; deleting by event would not be helped by that key and has its own index. No foreign keys
// link the tables, so delete_event has to clear each of them.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  name TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, whole INTEGER NOT NULL,
  magnitude REAL, depth_km REAL, origin_time TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS records(
  event TEXT NOT NULL, station TEXT NOT NULL, epicentral_km REAL, hypocentral_km REAL,
  hv_frequencies BLOB, hv_ew BLOB, hv_ns BLOB, hv_ud BLOB,
  PRIMARY KEY(event, station)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS records_by_station ON records(station);
CREATE TABLE IF NOT EXISTS measures(
  measure TEXT NOT NULL, event TEXT NOT NULL, station TEXT NOT NULL, ew REAL, ns REAL, ud REAL,
  PRIMARY KEY(measure, event, station)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS measures_by_event ON measures(event);
)sql";

// Earlier layouts used these names too; any other table in the file is left alone and never read.
constexpr const char* DROP_SCHEMA = R"sql(
DROP TABLE IF EXISTS measures;
DROP TABLE IF EXISTS records;
DROP TABLE IF EXISTS events;
DROP TABLE IF EXISTS meta;
)sql";

std::filesystem::path index_path(const std::filesystem::path& cache_root) {
    return cache_root / PARAMETER_INDEX_FILE;
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Gives 0 when there is no row; a new SQLite file also reports 0 for both numbers prepare_schema
// asks for.
std::int64_t pragma_value(SqliteConnection& db, const char* sql) {
    SqliteStatement statement(db, sql);
    return statement.step() ? statement.column_int(0) : 0;
}

// The whole file is checked once per process: afterwards a damaged page still shows as an error of the
// query that reads it.
void check_once(SqliteConnection& db, const std::filesystem::path& path) {
    // Shared by all threads of the process. The lock is not held during the check itself, which
    // can be slow, so two threads opening the index together may both run it.
    static std::mutex checked_lock;
    static std::set<std::filesystem::path> checked;
    {
        const std::lock_guard lock(checked_lock);
        if (checked.contains(path)) return;
    }
    SqliteStatement check(db, "PRAGMA quick_check");
    const std::string verdict = check.step() ? check.column_text(0) : std::string();
    // Thrown with SQLite's code for corruption, so that the failure is treated as damage:
    // open_index passes it on and with_index rebuilds the file. A check without any row counts as
    // damage too.
    if (verdict != "ok")
        throw DatabaseError("the parameter index is damaged: " + verdict, 11 /* SQLITE_CORRUPT */);
    // Remembered only after a good verdict, so a file that failed is checked again at the next
    // opening, also after it has been rebuilt.
    const std::lock_guard lock(checked_lock);
    checked.insert(path);
}

// Both numbers must match, otherwise the tables are dropped and created empty. The numbers are
// stamped in the same transaction as the tables, so an interruption cannot leave the new version
// on an old layout.
void prepare_schema(SqliteConnection& db) {
    const std::int64_t version = pragma_value(db, "PRAGMA user_version");
    const std::int64_t application = pragma_value(db, "PRAGMA application_id");
    if (version == SCHEMA_VERSION && application == APPLICATION_ID) return;
    SqliteTransaction transaction(db);
    db.execute(DROP_SCHEMA);
    db.execute(SCHEMA);
    // Fixed numbers of this program, not data: PRAGMA takes no bound parameter.
    db.execute("PRAGMA user_version = 1; PRAGMA application_id = 1330861641;");
    static_assert(SCHEMA_VERSION == 1 && APPLICATION_ID == 1330861641);
    transaction.commit();
}

// The index of `cache_root`, or one in memory when the cache folder cannot hold it (a read-only
// installation): then each use builds it from the cache again.
SqliteConnection open_index(const std::filesystem::path& cache_root) {
    const std::filesystem::path path = index_path(cache_root);
    std::error_code error;
    if (std::filesystem::is_directory(cache_root, error)) {
        try {
            SqliteConnection db(path);
            // With a write-ahead log, readers can go on while another connection writes. NORMAL
            // may lose the latest commits in a power failure but keeps the database consistent,
            // and lost rows are read from the cache again.
            db.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
            check_once(db, path);
            prepare_schema(db);
            return db;
        } catch (const DatabaseError& failure) {
            // Damage must reach with_index, which can replace the file. Other database errors,
            // such as a folder that cannot be written, go on to the index in memory.
            if (failure.damaged()) throw;
        }
    }
    // The braces matter: with parentheses this line would declare a function instead of a
    // connection.
    SqliteConnection db{std::filesystem::path(IN_MEMORY)};
    prepare_schema(db);
    return db;
}

// The log and shared-memory files go as well, because a log left behind does not belong to the new
// database. A file that does not exist is no error for std::filesystem::remove, so only a real
// failure to delete throws.
void remove_index_files(const std::filesystem::path& cache_root) {
    const std::filesystem::path path = index_path(cache_root);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path file = path;
        file += suffix;
        std::error_code error;
        std::filesystem::remove(file, error);
        if (error) {
            throw viewer::Error("the parameter index '" + utf8_text(file) +
                                "' is damaged and cannot be replaced: " + error.message());
        }
    }
}

// Runs `use` on the index; a damaged file is removed and built again from the cache, once.
template <class Use>
auto with_index(const std::filesystem::path& cache_root, Use use) {
    // The connection lives inside the try block, so it is closed before the files are removed.
    // `use` may run a second time on an empty index and therefore has to build its result from
    // scratch at each call. Damage found in the second attempt goes to the caller.
    try {
        SqliteConnection db = open_index(cache_root);
        return use(db);
    } catch (const DatabaseError& failure) {
        if (!failure.damaged()) throw;
    }
    remove_index_files(cache_root);
    SqliteConnection db = open_index(cache_root);
    return use(db);
}

// An event read for the index: its values when it is whole.
struct ReadEvent {
    std::string name;
    std::string fingerprint;
    // Empty for an event that could not be read or is not whole; write_event then stores the
    // event's row alone.
    std::optional<EventValues> values;
};

// Expects the caller to hold a transaction, as the three deletions belong together.
void delete_event(SqliteConnection& db, const std::string& name) {
    for (const char* sql : {"DELETE FROM measures WHERE event = ?1", "DELETE FROM records WHERE event = ?1",
                            "DELETE FROM events WHERE name = ?1"}) {
        SqliteStatement statement(db, sql);
        statement.bind(1, name).run();
    }
}

// The old rows go first, so that a station missing from the new state of the event leaves nothing
// behind. Has to run inside the caller's transaction, or a reader could see the event half
// written.
void write_event(SqliteConnection& db, const ReadEvent& read) {
    delete_event(db, read.name);
    SqliteStatement event(db,
                          "INSERT INTO events(name, fingerprint, whole, magnitude, depth_km, origin_time) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    event.bind(1, read.name).bind(2, read.fingerprint).bind(3, std::int64_t{read.values ? 1 : 0});
    event.bind(4, read.values ? std::optional(read.values->magnitude) : std::nullopt);
    event.bind(5, read.values ? std::optional(read.values->depth_km) : std::nullopt);
    // Taken from the name, so the column, which may not be null, can be filled even when the event
    // gave no values.
    event.bind(6, origin_time_of(read.name)).run();
    if (!read.values) return;
    // Both statements are prepared once and bound again for each row. OR REPLACE lets the later
    // record win if an event lists a station twice, where a plain INSERT would fail on the primary
    // key.
    SqliteStatement record(db,
                           "INSERT OR REPLACE INTO records(event, station, epicentral_km, hypocentral_km, "
                           "hv_frequencies, hv_ew, hv_ns, hv_ud) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    SqliteStatement measure(db,
                            "INSERT OR REPLACE INTO measures(measure, event, station, ew, ns, ud) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    for (const RecordValues& values : read.values->records) {
        record.bind(1, read.name).bind(2, values.station);
        record.bind(3, values.epicentral_distance_km).bind(4, values.hypocentral_distance_km);
        record.bind_doubles(5, values.hv.frequencies_hz).bind_doubles(6, values.hv.ew);
        record.bind_doubles(7, values.hv.ns).bind_doubles(8, values.hv.ud).run();
        for (const MeasureValues& measured : values.measures) {
            // indexed_measure_records looks rows up by this same text, so both places must use the
            // same function.
            measure.bind(1, gmm_measure_name(measured.measure)).bind(2, read.name).bind(3, values.station);
            // Components 0, 1 and 2 go to parameters 4, 5 and 6, the columns ew, ns and ud.
            for (int c = 0; c < 3; ++c) measure.bind(4 + c, measured.components[static_cast<std::size_t>(c)]);
            measure.run();
        }
    }
}

// No value for an event not indexed yet, which equals no fingerprint, so index_loaded_event goes
// on to write it.
std::optional<std::string> indexed_fingerprint(SqliteConnection& db, const std::string& name) {
    SqliteStatement statement(db, "SELECT fingerprint FROM events WHERE name = ?1");
    statement.bind(1, name);
    if (!statement.step()) return std::nullopt;
    return statement.column_text(0);
}

std::string stored_catalogue(SqliteConnection& db) {
    SqliteStatement statement(db, "SELECT value FROM meta WHERE key = ?1");
    statement.bind(1, std::string_view(CATALOGUE_KEY));
    return statement.step() ? statement.column_text(0) : std::string();
}

// Reads one cached event. An event that cannot be read, or that is not whole, is kept as such with its
// fingerprint, so that it is read again only once its files change.
ReadEvent read_event(const std::filesystem::path& cache_root, const std::string& name,
                     const data_service::EventMagnitudes& magnitudes) {
    const data_service::EventPaths paths = data_service::cached_event_paths(name, cache_root);
    // The fingerprint is taken before the files are read: if they change meanwhile, the stored one
    // is already out of date and the next refresh reads the event again.
    ReadEvent read{name, event_folder_fingerprint(paths.folder), std::nullopt};
    // Noted before loading, since asking whether the event is whole can add the record and so
    // change the folder's fingerprint. Without the correction below, such an event would look
    // changed at the next refresh and be read twice.
    const bool had_record = data_service::download_finished(paths.folder);
    try {
        const auto event = data_service::load_event(paths.folder, paths.workbook, &magnitudes);
        if (data_service::holds_whole_event(paths.folder, *event)) read.values = event_values(*event);
    } catch (const std::exception&) {
        // Not readable as it is: no values until its files change.
    }
    // Whether the event is whole is asked once: the record written for a folder that had none belongs to
    // what was read.
    if (!had_record && data_service::download_finished(paths.folder))
        read.fingerprint = event_folder_fingerprint(paths.folder);
    return read;
}

// Returns the number of events read, not counting those removed. If A, B and D are indexed, A, B
// and C are cached and only B has changed, then B and C are read, D is deleted and the result is
// 2.
std::size_t refresh(SqliteConnection& db, const std::filesystem::path& cache_root) {
    const std::vector<std::string> names = data_service::list_cached_events(cache_root);
    const std::filesystem::path workbook = data_service::cached_workbook_path(cache_root);
    const std::string catalogue = file_content_fingerprint(workbook);
    // Emptying the tables and storing the new fingerprint are committed together; a new
    // fingerprint beside old rows would make values of the previous catalogue pass as current.
    if (stored_catalogue(db) != catalogue) {
        // Magnitudes, depths and distances come from the catalogue: another catalogue, other values.
        SqliteTransaction transaction(db);
        db.execute("DELETE FROM measures; DELETE FROM records; DELETE FROM events;");
        SqliteStatement meta(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
        meta.bind(1, std::string_view(CATALOGUE_KEY)).bind(2, catalogue).run();
        transaction.commit();
    }

    std::map<std::string, std::string> indexed;
    {
        // The inner scope ends this read statement before the write transaction further down
        // begins.
        SqliteStatement statement(db, "SELECT name, fingerprint FROM events");
        while (statement.step()) indexed.emplace(statement.column_text(0), statement.column_text(1));
    }
    std::vector<std::string> stale;
    for (const std::string& name : names) {
        const auto found = indexed.find(name);
        const auto folder = data_service::cached_event_paths(name, cache_root).folder;
        if (found == indexed.end() || found->second != event_folder_fingerprint(folder))
            stale.push_back(name);
    }
    const std::unordered_set<std::string> cached(names.begin(), names.end());
    std::vector<std::string> removed;
    // Events whose folders have left the cache would otherwise keep contributing to every query.
    for (const auto& [name, fingerprint] : indexed) {
        if (!cached.contains(name)) removed.push_back(name);
    }
    // The usual case when nothing changed: no workbook is parsed and no write transaction is
    // opened.
    if (stale.empty() && removed.empty()) return 0;

    // Sized beforehand so that each task fills only its own element and needs no lock. The tasks
    // never touch the database; the connection is used by the calling thread alone.
    std::vector<ReadEvent> read(stale.size());
    if (!stale.empty()) {
        const data_service::EventMagnitudes magnitudes = data_service::catalogue_event_magnitudes(workbook);
        ground_motion::share_tasks(
            stale.size(), [&](std::size_t i) { read[i] = read_event(cache_root, stale[i], magnitudes); });
    }
    // Opened only after the slow reading is done, so other users of the file are not held up by
    // it. One commit covers removals and additions, and a reader sees either the old state or the
    // new one.
    SqliteTransaction transaction(db);
    for (const std::string& name : removed) delete_event(db, name);
    for (const ReadEvent& event : read) write_event(db, event);
    transaction.commit();
    return stale.size();
}

}  // namespace

// When the index is in memory it starts empty, so each call reads all cached events and returns
// their number.
std::size_t refresh_parameter_index(const std::filesystem::path& cache_root) {
    return with_index(cache_root, [&](SqliteConnection& db) { return refresh(db, cache_root); });
}

IndexedMeasure indexed_measure_records(const std::filesystem::path& cache_root,
                                       const ground_motion::GmmMeasure& measure) {
    return with_index(cache_root, [&](SqliteConnection& db) {
        // Refreshed on the connection the query uses, which the index in memory requires, as no
        // other connection could see its rows.
        refresh(db, cache_root);
        IndexedMeasure result;
        // Counted from events and not from the rows below, so a whole event with no row for this
        // measure is included.
        SqliteStatement count(db, "SELECT count(*) FROM events WHERE whole = 1");
        if (count.step()) result.whole_events = static_cast<std::size_t>(count.column_int(0));
        SqliteStatement rows(
            db,
            "SELECT e.name, e.origin_time, e.magnitude, e.depth_km, r.station, r.epicentral_km, "
            "r.hypocentral_km, m.ew, m.ns, m.ud FROM measures m "
            "JOIN events e ON e.name = m.event "
            "JOIN records r ON r.event = m.event AND r.station = m.station "
            "WHERE m.measure = ?1 AND e.whole = 1 ORDER BY e.name, r.station");
        rows.bind(1, gmm_measure_name(measure));
        while (rows.step()) {
            // The braces fill the fields by position: the order of the SELECT list, the column
            // numbers and the fields of the record have to change together.
            result.records.push_back({rows.column_text(0), rows.column_text(1), rows.column_double(2),
                                      rows.column_double(3), rows.column_text(4), rows.column_double(5),
                                      rows.column_double(6), rows.column_optional_double(7),
                                      rows.column_optional_double(8), rows.column_optional_double(9)});
        }
        return result;
    });
}

// The condition on the station is served by the index records_by_station, since the primary key
// begins with the event. A station without records gives an empty list.
std::vector<StationHvRecord> station_hv_records(const std::filesystem::path& cache_root,
                                                const std::string& station) {
    return with_index(cache_root, [&](SqliteConnection& db) {
        refresh(db, cache_root);
        std::vector<StationHvRecord> result;
        SqliteStatement rows(db,
                             "SELECT e.name, e.origin_time, r.hv_frequencies, r.hv_ew, r.hv_ns, r.hv_ud "
                             "FROM records r JOIN events e ON e.name = r.event "
                             "WHERE r.station = ?1 AND e.whole = 1 ORDER BY e.name");
        rows.bind(1, station);
        while (rows.step()) {
            // The inner braces take the frequencies and then the EW, NS and UD curves, columns 2
            // to 5, by position.
            result.push_back({rows.column_text(0),
                              rows.column_text(1),
                              {rows.column_doubles(2), rows.column_doubles(3), rows.column_doubles(4),
                               rows.column_doubles(5)}});
        }
        return result;
    });
}

// Without a set every station is returned, while an empty set gives an empty map. A requested
// station that has no records gets no key, so callers cannot count on finding each one.
std::map<std::string, std::vector<StationHvRecord>> hv_records_by_station(
    const std::filesystem::path& cache_root, const std::optional<std::set<std::string>>& stations) {
    return with_index(cache_root, [&](SqliteConnection& db) {
        refresh(db, cache_root);
        std::map<std::string, std::vector<StationHvRecord>> result;
        SqliteStatement rows(db,
                             "SELECT r.station, e.name, e.origin_time, r.hv_frequencies, r.hv_ew, r.hv_ns, "
                             "r.hv_ud FROM records r JOIN events e ON e.name = r.event "
                             "WHERE e.whole = 1 ORDER BY r.station, e.name");
        while (rows.step()) {
            std::string station = rows.column_text(0);
            // Skipped before the curves are unpacked, which spares the decoding of four blobs for
            // an unwanted station.
            if (stations && !stations->contains(station)) continue;
            result[std::move(station)].push_back({rows.column_text(1),
                                                  rows.column_text(2),
                                                  {rows.column_doubles(3), rows.column_doubles(4),
                                                   rows.column_doubles(5), rows.column_doubles(6)}});
        }
        return result;
    });
}

// Saves the next refresh from reading an event that has just been loaded. The event is stored as
// whole without a test here, so the caller must pass only whole events, together with the folder
// they came from.
void index_loaded_event(const std::filesystem::path& cache_root, const std::filesystem::path& event_folder,
                        const data_service::Event& event) {
    with_index(cache_root, [&](SqliteConnection& db) {
        // Rows of another catalogue would be dropped by the next refresh, which reads every event then.
        if (stored_catalogue(db) != file_content_fingerprint(data_service::cached_workbook_path(cache_root)))
            return 0;
        ReadEvent read{event.name, event_folder_fingerprint(event_folder), std::nullopt};
        // An event already indexed in this state ends here, before its values are computed, which
        // is the costly part.
        if (indexed_fingerprint(db, event.name) == read.fingerprint) return 0;
        read.values = event_values(event);
        // Begun after the values are ready, so the file is locked only for the writing.
        SqliteTransaction transaction(db);
        write_event(db, read);
        transaction.commit();
        // The returns of 0 and 1 give the lambda one result type for with_index; the number itself
        // is not used.
        return 1;
    });
}

}  // namespace analysis
