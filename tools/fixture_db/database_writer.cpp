/*
 * Builds the whole records tree in one run: it plans the database, creates the folders, then
 * synthesizes the content and writes it to disk. Station records, shaking maps and envelopes are
 * independent tasks run in parallel. They share one Generation object, in which each station task
 * leaves its peak values. The event workbooks, waveform indexes and catalogue read those values,
 * so they are written one after another once the parallel phase is over. Every file goes through
 * OutputTree or is reported to it, which gives the totals returned to the caller.
 */
#include "database_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "catalogue_workbooks.h"
#include "common/atomic_file.h"
#include "common/error.h"
#include "image_encoding.h"
#include "parallel.h"
#include "random.h"
#include "response_spectrum.h"
#include "shaking_maps.h"
#include "synthetic_record.h"
#include "text_tables.h"
#include "waveform_files.h"

namespace fixture {

namespace fs = std::filesystem;

namespace {

constexpr const char* EARTHQUAKES_FOLDER = "1_Earthquakes";
constexpr const char* ENVELOPES_FOLDER = "2_ShakeMap_Envelopes";
constexpr const char* RECORDS_FOLDER = "3_Records";
constexpr const char* VIEWER_FOLDER = "4_Viewer";
constexpr const char* MANIFEST_FILE_NAME = "viewer_version.json";
constexpr const char* STATIONS_FOLDER = "Stations";
constexpr const char* SHAKING_FOLDER = "Estimated_shaking";
// Only the first few stations of an event come with their waveform files, as in the published folders.
constexpr std::size_t WAVEFORM_STATIONS = 3;
constexpr int PLOT_WIDTH = 480;
constexpr int PLOT_HEIGHT = 160;

// Every workbook claims the same creation time, so equal content gives equal bytes.
std::time_t workbook_creation_time() {
    using namespace std::chrono;
    // sys_days counts in UTC, so the time zone of the machine does not change the result.
    return system_clock::to_time_t(sys_days(year{2026} / October / 9) + hours(9) + minutes(52));
}

// Resolves paths relative to the output root and keeps the running totals. The atomic counters let
// several tasks write at once; they also make the class non-copyable, so it is passed by
// reference.
class OutputTree {
  public:
    explicit OutputTree(fs::path root) : root_(std::move(root)) {}

    const fs::path& root() const { return root_; }

    // Creates missing parents too, and an existing folder is no error, so repeated calls for the
    // same path do no harm.
    void folder(const fs::path& relative) const {
        std::error_code error;
        fs::create_directories(root_ / relative, error);
        if (error)
            throw viewer::Error("cannot create the folder '" + (root_ / relative).string() +
                                "': " + error.message());
    }

    // The count follows the write, so a write that throws is not included in the totals.
    void file(const fs::path& relative, std::string_view bytes) {
        viewer::write_file_atomically(root_ / relative, bytes);
        count(bytes.size());
    }

    // Files written by a library straight to their path.
    void count(std::uintmax_t bytes) {
        ++files_;
        bytes_ += bytes;
    }

    std::size_t files() const { return files_; }
    std::uintmax_t bytes() const { return bytes_; }

  private:
    fs::path root_;
    std::atomic<std::size_t> files_{0};
    std::atomic<std::uintmax_t> bytes_{0};
};

// Refuses a path that is a plain file and a folder that already holds something, so old files
// never mix with the new tree. A missing folder is created with its parents.
void prepare_output(const fs::path& root) {
    std::error_code error;
    if (fs::exists(root, error)) {
        if (!fs::is_directory(root, error))
            throw viewer::Error("the output '" + root.string() + "' is not a folder");
        if (!fs::is_empty(root, error)) {
            throw viewer::Error("the output folder '" + root.string() +
                                "' is not empty; give a new or empty folder");
        }
    }
    fs::create_directories(root, error);
    if (error)
        throw viewer::Error("cannot create the output folder '" + root.string() + "': " + error.message());
}

// Relative to the output root; OutputTree adds the root, and code that bypasses it must add
// tree.root() itself.
fs::path event_folder(const EventPlan& event) { return fs::path(RECORDS_FOLDER) / event.identifier; }

// Asked both when folders are made and when map tasks are queued, so a map task exists only for an
// event that has its map folder.
bool has_shaking_maps(const EventPlan& event) { return event.kind != EventKind::Incomplete; }

std::string record_comment(const EventPlan& event, const StationPlan& station) {
    return "EW NS UD acceleration (g); station " + station.code + ", event " + event.identifier +
           ", sampling interval " + shortest_text(station.dt_s) + " s";
}

std::string spectrum_comment(const EventPlan& event, const StationPlan& station) {
    return "period (s), Sa EW, Sa NS, Sa UD (g), 5% damped absolute acceleration; station " + station.code +
           ", event " + event.identifier;
}

// The comparison of doubles is exact. It works because the grid and the wanted period both go
// through table_value, so 0.3 is looked up in the same form in which it was stored. A missing
// period is a programming error, hence logic_error.
std::size_t index_of_period(const std::vector<double>& periods, double period) {
    const auto found = std::find(periods.begin(), periods.end(), table_value(period));
    if (found == periods.end()) throw std::logic_error("period missing from the spectrum grid");
    return static_cast<std::size_t>(found - periods.begin());
}

// A small picture of a record's EW trace, the kind of plot kept beside the station files.
Raster draw_record_plot(const Record& record) {
    Raster image(PLOT_WIDTH, PLOT_HEIGHT, Raster::Channels::Rgb);
    const auto& trace = record.components[0];
    double peak = 0.0;
    for (const double value : trace) peak = std::max(peak, std::abs(value));
    const double middle = PLOT_HEIGHT / 2.0;
    // The largest amplitude reaches 160 / 2 - 8 = 72 pixels from the middle, which keeps the curve
    // between y = 8 and y = 152. For a peak of 0.5 the scale is 144 pixels per unit. A trace of
    // zeros gets scale 0 and is drawn as a flat line instead of dividing by zero.
    const double scale = peak > 0.0 ? (PLOT_HEIGHT / 2.0 - 8.0) / peak : 0.0;
    double previous_x = 0.0, previous_y = middle;
    for (std::size_t k = 0; k < trace.size(); ++k) {
        // Spreads the samples over the width: with 480 samples, the last one (k = 479) lands at
        // about x = 478. An empty trace skips the loop, so the division by its size is not
        // reached.
        const double x = static_cast<double>(k) / static_cast<double>(trace.size()) * (PLOT_WIDTH - 1);
        const double y = middle - trace[k] * scale;
        image.line(previous_x, previous_y, x, y, Colour{37, 99, 235, 255});
        previous_x = x;
        previous_y = y;
    }
    return image;
}

// State shared by all tasks of one run. It refers to the options, plan and tree without owning
// them, so all three must outlive it.
struct Generation {
    const Options& options;
    const DatabasePlan& plan;
    OutputTree& tree;
    std::vector<double> periods;
    std::size_t index_03;
    std::size_t index_1;
    // values[e][s] belongs to plan.events[e].stations[s]. The constructor gives it its full size,
    // so tasks only fill their own element and need no lock; growing it while tasks run would
    // break that.
    DatabaseValues values;
    std::mutex plot_lock;
    std::string station_plot;  // PNG of the awkward-names event's first station

    Generation(const Options& o, const DatabasePlan& p, OutputTree& t) : options(o), plan(p), tree(t) {
        // The grid must be complete before the two index lookups that follow, since they search
        // it.
        for (const double period : spectrum_periods()) periods.push_back(table_value(period));
        index_03 = index_of_period(periods, 0.3);
        index_1 = index_of_period(periods, 1.0);
        for (const EventPlan& event : plan.events) values.emplace_back(event.stations.size());
    }

    // Synthesizes one station, stores its peaks for the later workbooks, and writes the files its
    // plan asks for. It touches only its own element of values, so different stations can run at
    // the same time.
    void station(std::size_t e, std::size_t s) {
        const EventPlan& event = plan.events[e];
        const StationPlan& station = event.stations[s];
        // Each station has its own generator, started from its planned stream, so the record does
        // not depend on which thread runs it or in what order.
        Random random(station.stream);
        Record record = synthesize_record(
            {event.magnitude, event.depth_km, station.distance_km, station.dt_s, station.samples}, random);
        // write_table receives the record's own vectors through non-const pointers. Whatever it
        // does to them is seen by the spectrum and peaks computed below, so the order of these
        // steps matters.
        std::vector<double>* record_columns[] = {&record.components[0], &record.components[1],
                                                 &record.components[2]};
        const std::string record_text = write_table(record_comment(event, station), record_columns);

        auto spectra = response_spectrum(record, periods);
        // A copy, because write_table takes non-const columns while periods is read by other
        // station tasks at the same time.
        std::vector<double> period_column = periods;
        std::vector<double>* spectrum_columns[] = {&period_column, &spectra[0], &spectra[1], &spectra[2]};
        const std::string spectrum_text = write_table(spectrum_comment(event, station), spectrum_columns);

        // The peaks are stored before the choice of files, so a station without a spectrum file or
        // with zero-byte files still has values for the workbook and the catalogue.
        StationValues& peaks = values[e][s];
        for (std::size_t c = 0; c < COMPONENT_COUNT; ++c) {
            // Peak acceleration is the largest absolute sample: samples of 0.1 and -0.3 give 0.3.
            for (const double value : record.components[c])
                peaks.pga_g[c] = std::max(peaks.pga_g[c], std::abs(value));
            peaks.sa03_g[c] = spectra[c][index_03];
            peaks.sa1_g[c] = spectra[c][index_1];
        }

        const fs::path stations = event_folder(event) / STATIONS_FOLDER;
        switch (station.files) {
            case StationFiles::Complete:
                tree.file(stations / station.record_file_name, record_text);
                tree.file(stations / station.spectrum_file_name, spectrum_text);
                break;
            case StationFiles::NoSpectrum:
                tree.file(stations / station.record_file_name, record_text);
                break;
            case StationFiles::ZeroBytes:
                tree.file(stations / station.record_file_name, "");
                tree.file(stations / station.spectrum_file_name, "");
                break;
        }
        // Stations 0, 1 and 2 get waveform files made from the synthesized record, whatever
        // station.files says about their text files.
        if (s < WAVEFORM_STATIONS) {
            const fs::path folder = event_folder(event) / waveform_folder_name(event.network);
            for (const auto& [name, content] : station_waveform_files(event, station, record)) {
                tree.file(folder / name, content);
            }
        }
        // Only one station of the event leaves its picture here. event_files reads it after the
        // parallel phase and therefore takes no lock.
        if (event.kind == EventKind::AwkwardNames && s == 0) {
            const std::lock_guard guard(plot_lock);
            station_plot = encode_png(draw_record_plot(record));
        }
    }

    void shaking_map(std::size_t e, const PublishedMap& map) {
        const EventPlan& event = plan.events[e];
        const Raster image = draw_shaking_map(event, map);
        // The planned channels choose the format. encode_jpeg throws unless the raster has three
        // channels, so draw_shaking_map has to return such a raster for an Rgb map.
        const std::string bytes =
            map.channels == Raster::Channels::Rgb ? encode_jpeg(image) : encode_png(image);
        const fs::path folder = event_folder(event) / SHAKING_FOLDER;
        tree.file(folder / shaking_map_file_name(map), bytes);
        // The awkward-names event also carries a hand-named copy of its first soil-C map.
        if (event.kind == EventKind::AwkwardNames && map.soil_class == 'C' && map.ordinate == Ordinate::Pga &&
            map.direction == Direction::Horizontal) {
            tree.file(folder / "Map Soil C.JPG", bytes);
        }
    }

    // Draws one map over all catalogued events. It reads only the plan, not values, so it can run
    // alongside the station tasks.
    void envelope(Ordinate ordinate, Direction direction) {
        std::vector<const EventPlan*> catalogued;
        for (const EventPlan& event : plan.events) {
            if (event.in_catalogue()) catalogued.push_back(&event);
        }
        const std::string bytes = encode_png(draw_envelope(catalogued, ordinate, direction));
        const fs::path folder =
            fs::path(ENVELOPES_FOLDER) / (direction == Direction::Horizontal ? "Horizontal" : "Vertical");
        tree.file(folder / envelope_file_name(ordinate, direction), bytes);
        // The same bytes under a second name, so the two files always agree.
        if (options.awkward && ordinate == Ordinate::Pga && direction == Direction::Horizontal) {
            tree.file(folder / "Envelope_PGA.png", bytes);
        }
    }

    // Must run after all station tasks: the workbook and the waveform index take the peaks from
    // values[e], and the plot comes from station_plot.
    void event_files(std::size_t e) {
        const EventPlan& event = plan.events[e];
        const fs::path folder = event_folder(event);
        const fs::path workbook = folder / (event.identifier + ".xlsx");
        write_event_workbook(tree.root() / workbook, event, values[e], workbook_creation_time());
        // The workbook is written straight to its path, so its size is read back from the disk to
        // keep the totals right.
        tree.count(fs::file_size(tree.root() / workbook));
        const auto [index_name, index_text] = waveform_index_file(event, values[e]);
        tree.file(folder / waveform_folder_name(event.network) / index_name, index_text);

        if (event.kind == EventKind::AwkwardNames) {
            const fs::path stations = folder / STATIONS_FOLDER;
            // make_folders does not create this sub-folder, so it is created here before the files
            // that go into it.
            tree.folder(stations / "plots");
            tree.file(stations / "plots" / (event.stations.front().code + "_EW.png"), station_plot);
            tree.file(stations / "plots" / "index.txt",
                      "Plots of the station records of " + event.identifier + "\n");
            tree.file(stations / "notes.pdf", minimal_pdf("Processing notes for " + event.identifier));
        }
        if (event.kind == EventKind::Incomplete) {
            // Adds one to the file count and nothing to the byte count.
            tree.file(folder / waveform_folder_name(event.network) / "ZERO_HNZ.asc", "");
        }
    }

    // A one-page PDF with a line of text: enough for a viewer to open it.
    static std::string minimal_pdf(const std::string& line) {
        // Places the text in 14-point type, 72 points from the left and 760 points up from the
        // bottom of a page 842 points high, so it appears near the top.
        const std::string stream = "BT /F1 14 Tf 72 760 Td (" + line + ") Tj ET";
        // An object's number is its position in this list plus one. References such as "4 0 R" and
        // "5 0 R" depend on that, so inserting or reordering entries means renumbering them.
        std::vector<std::string> objects{
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        std::string pdf = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // Taken before the object is appended, because the table needs the byte position where
            // it begins. The header line is 9 bytes long, so the first offset is 9.
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = pdf.size();
        // The table has one entry more than there are objects, here 6 for 5, because entry 0 is
        // the head of the free list.
        pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            char entry[24];
            // The PDF format requires entries of exactly 20 bytes: 10 digits, a space, 5 digits, a
            // space, the letter n, and a two-byte line end made here of a space and a newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            pdf += entry;
        }
        // A reader starts from the end of the file: startxref leads it to the table, and /Root to
        // the catalogue object.
        pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }
};

// Runs before any task starts, so the parallel tasks can write without creating folders
// themselves.
void make_folders(OutputTree& tree, const DatabasePlan& plan) {
    tree.folder(EARTHQUAKES_FOLDER);
    tree.folder(fs::path(ENVELOPES_FOLDER) / "Horizontal");
    tree.folder(fs::path(ENVELOPES_FOLDER) / "Vertical");
    tree.folder(VIEWER_FOLDER);
    for (const EventPlan& event : plan.events) {
        const fs::path folder = event_folder(event);
        tree.folder(folder / STATIONS_FOLDER);
        if (has_shaking_maps(event)) tree.folder(folder / SHAKING_FOLDER);
        tree.folder(folder / waveform_folder_name(event.network));
    }
}

std::string manifest_text(const Options& options) {
    // The ordered variant keeps the keys in the order they are assigned; the plain json type would
    // sort them by name.
    nlohmann::ordered_json manifest;
    manifest["built_on"] = options.manifest_built_on;
    manifest["version"] = options.manifest_version;
    return manifest.dump(2) + "\n";
}

}  // namespace

WrittenDatabase write_database(const Options& options) {
    prepare_output(options.output);
    WrittenDatabase written;
    // The plan is stored in the result first and used from there by reference. The generation and
    // its tasks point into it, so it must stay in place until they are done.
    written.plan = plan_database(options);
    const DatabasePlan& plan = written.plan;
    OutputTree tree(options.output);
    make_folders(tree, plan);

    Generation generation(options, plan, tree);
    std::vector<std::function<void()>> tasks;
    // Longest first, so the two threads finish together.
    std::vector<std::pair<std::size_t, std::size_t>> stations;
    for (std::size_t e = 0; e < plan.events.size(); ++e) {
        for (std::size_t s = 0; s < plan.events[e].stations.size(); ++s) stations.emplace_back(e, s);
    }
    // Stable, so stations of equal length keep their plan order: lengths 2000, 6000, 2000 become
    // 6000 followed by the two of 2000 as planned.
    std::stable_sort(stations.begin(), stations.end(), [&](const auto& a, const auto& b) {
        return plan.events[a.first].stations[a.second].samples >
               plan.events[b.first].stations[b.second].samples;
    });
    // The lambda copies e and s under their own names, because C++17 does not allow structured
    // bindings to be captured directly.
    for (const auto& [e, s] : stations)
        tasks.push_back([&generation, e = e, s = s] { generation.station(e, s); });
    for (std::size_t e = 0; e < plan.events.size(); ++e) {
        if (!has_shaking_maps(plan.events[e])) continue;
        for (const PublishedMap& map : published_shaking_maps()) {
            // The map is copied into the task, while generation is captured by reference and must
            // live until the tasks have run.
            tasks.push_back([&generation, e, map] { generation.shaking_map(e, map); });
        }
    }
    for (const Direction direction : DIRECTIONS) {
        for (const Ordinate ordinate : ORDINATES) {
            tasks.push_back([&generation, ordinate, direction] { generation.envelope(ordinate, direction); });
        }
    }
    // hardware_concurrency may return 0 when the number is unknown; max then still asks for one
    // thread. Everything below relies on all tasks having finished.
    run_in_parallel(tasks, std::max(1u, std::thread::hardware_concurrency()));

    for (std::size_t e = 0; e < plan.events.size(); ++e) generation.event_files(e);
    const fs::path catalogue = fs::path(EARTHQUAKES_FOLDER) / CATALOGUE_FILE_NAME;
    // Needs the peaks of every event, and like the event workbooks it is written directly to its
    // path and counted afterwards.
    write_catalogue(tree.root() / catalogue, plan, generation.values, workbook_creation_time());
    tree.count(fs::file_size(tree.root() / catalogue));
    // The last file written, so a failure in an earlier step leaves the tree without a manifest.
    tree.file(fs::path(VIEWER_FOLDER) / MANIFEST_FILE_NAME, manifest_text(options));

    // Read after the last write, so the totals include the catalogue and the manifest.
    written.files = tree.files();
    written.bytes = tree.bytes();
    return written;
}

}  // namespace fixture
