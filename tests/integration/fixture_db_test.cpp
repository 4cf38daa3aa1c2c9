// The generated records database: the tree the viewer reads, a catalogue that agrees with the station
// files, spectra that agree with the records, the awkward cases, and byte-for-byte determinism.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/event_id.h"
#include "common/text.h"
#include "data_service/event_loader.h"
#include "ground_motion/response_spectrum.h"
#include "support/child_process.h"
#include "support/fixture_database.h"
#include "support/static_http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::ChildProcess;
using test_support::TempDir;

// Path of the workbook relative to the database root. The suite setup opens it before any test
// runs, so a generator that renames it fails the whole fixture rather than one assertion.
constexpr const char* CATALOGUE = "1_Earthquakes/Orvala_Sendrin_2023-2026_largest_magnitude_events.xlsx";
// Station and spectrum files hold accelerations in g while the workbook holds cm/s^2. The
// comparisons allow a relative difference of only 1e-9, so this must be the very factor the
// generator uses: 980.665 would be off by about 3.4e-4 and fail.
constexpr double CM_S2_PER_G = 981.0;
// Expected length of the records made with --small. The test multiplies the sample count by the
// interval and allows one interval of slack: at 0.005 s that is 2000 samples, give or take one.
constexpr double SMALL_DURATION_S = 10.0;

// Exact header texts, used as JSON keys after the Python reader turns rows into objects. Only
// their presence is tested, so column order is free and an extra column passes.
const std::vector<std::string> CATALOGUE_LABELS{"Station",
                                                "Lat. Sta.",
                                                "Long. Sta.",
                                                "Epicentral Distance (km)",
                                                "Sampling interval (s)",
                                                "PGA EW (cm/s^2)",
                                                "PGA NS (cm/s^2)",
                                                "PGA UD (cm/s^2)",
                                                "Sa(0.3 s) EW (cm/s^2)",
                                                "Sa(0.3 s) NS (cm/s^2)",
                                                "Sa(0.3 s) UD (cm/s^2)",
                                                "Sa(1 s) EW (cm/s^2)",
                                                "Sa(1 s) NS (cm/s^2)",
                                                "Sa(1 s) UD (cm/s^2)",
                                                "Duration Magnitude",
                                                "Depth (km)",
                                                "Lat. Epi.",
                                                "Long. Epi.",
                                                "Date"};
// The order follows the columns of the station files: index c is column c of a record but column c
// + 1 of a spectrum file, whose column 0 is the period. The names also build the catalogue labels,
// such as "PGA " + "EW" + " (cm/s^2)".
const char* const COMPONENTS[] = {"EW", "NS", "UD"};

// The catalogue as an independent reader (openpyxl) sees it: sheet names, and per sheet its rows as
// label -> value objects; date cells come as {"datetime": ISO text}.
constexpr const char* READ_CATALOGUE_SCRIPT = R"(
import datetime, json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
out = {"sheets": book.sheetnames, "rows": {}}
def value(v):
    return {"datetime": v.isoformat()} if isinstance(v, datetime.datetime) else v
for name in book.sheetnames[1:]:
    rows = list(book[name].iter_rows(values_only=True))
    labels = list(rows[0])
    out["rows"][name] = [{labels[i]: value(v) for i, v in enumerate(row)} for row in rows[1:]]
print(json.dumps(out))
)";

// Chooses by existence of the interpreter alone. Whether openpyxl can be imported shows up later,
// as a non-zero exit status in read_catalogue.
std::string python_with_openpyxl() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Lets openpyxl read the workbook in a child process and takes its JSON from standard output. The
// script lists all the sheets under "sheets" but puts only those after the first under "rows", so
// the leading readme sheet never counts as an event.
json read_catalogue(const fs::path& workbook) {
    ChildProcess reader({python_with_openpyxl(), "-c", READ_CATALOGUE_SCRIPT, workbook.string()});
    const int status = reader.wait(std::chrono::minutes(2));
    // Throws instead of using an assertion because the function must return a value. Python's own
    // error text is put in the message, so a missing module or a damaged workbook can be told
    // apart.
    if (status != 0)
        throw std::runtime_error("openpyxl could not read the catalogue: " + reader.standard_error());
    return json::parse(reader.standard_output());
}

// Binary mode keeps line endings and control bytes as they are on disk, which the byte-for-byte
// comparison depends on. A file that cannot be opened gives an empty string, so a signature test
// on it is simply false.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows of a numeric text table, "#" lines skipped.
std::vector<std::vector<double>> read_table(const fs::path& path) {
    // A zero-byte or missing file gives no rows at all, which callers must rule out before they
    // index the first row.
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        // Reading stops at the first field that is not a number, so a line of words becomes an
        // empty row that is still kept. Such a row makes column_peak throw through at() instead of
        // passing unnoticed.
        for (double value; fields >> value;) row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

// Largest absolute value in one column: samples -0.3 and 0.2 give 0.3. A table without rows gives
// 0.
double column_peak(const std::vector<std::vector<double>>& rows, std::size_t column) {
    double peak = 0.0;
    for (const auto& row : rows) peak = std::max(peak, std::abs(row.at(column)));
    return peak;
}

// Directory iteration has no specified order, so the names are sorted to allow comparison with
// literal lists and to make "the first match" repeatable. Subfolders are listed along with files.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Relative path -> bytes of every file below `root`.
std::map<std::string, std::string> tree_contents(const fs::path& root) {
    // Keys are relative to the root so that trees generated in different temporary folders can be
    // compared directly. Folders themselves are not recorded, so an empty one makes no difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = read_bytes(entry.path());
    }
    return files;
}

bool starts_with_bytes(const fs::path& path, std::string_view magic) {
    // substr shortens its count at the end of the file, so a file shorter than the signature
    // compares unequal instead of throwing.
    return read_bytes(path).substr(0, magic.size()) == magic;
}

bool is_image(const fs::path& path) {
    // Looks at the JPEG and PNG signatures and ignores the extension, so a text placeholder named
    // .png is caught and an upper-case .JPG is accepted.
    return starts_with_bytes(path, "\xFF\xD8\xFF") || starts_with_bytes(path, "\x89PNG\r\n\x1A\n");
}

// The difference is relative to b, so the reference value goes second. The tiny floor avoids 0/0:
// two zeros give 0, while a non-zero a against a zero b gives a huge number that fails the limit.
double relative_difference(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1e-300); }

// One small database with the awkward cases, generated once for the tests that only read it.
class GeneratedDatabase : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, and the workbook can only be read after the
    // generator has written it. All the tests share this one tree, so none of them may change it;
    // the fixed seed keeps the events the same from run to run.
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>();
        test_support::generate_fixture_database(root_->path(), {"--small", "--awkward", "--seed", "11"});
        catalogue_ = read_catalogue(root_->path() / CATALOGUE);
    }
    // Gives up the folder when the suite ends instead of leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { root_.reset(); }

    static fs::path root() { return root_->path(); }
    static fs::path records() { return root() / "3_Records"; }
    static const json& catalogue() { return catalogue_; }

    // contains() is used because operator[] on this non-const JSON object would insert a null
    // entry for an unknown event and so alter the catalogue for later tests.
    static bool in_catalogue(const std::string& event) { return catalogue_["rows"].contains(event); }

    // The event whose folder holds `marker` (a path relative to the event folder).
    static std::string event_holding(const fs::path& marker) {
        // Event names depend on the seed, so tests find an awkward event by a file that only it
        // should hold. The first match in sorted order wins, and an empty string means none was
        // found; callers assert on that before they build paths.
        for (const auto& name : folder_names(records())) {
            if (fs::exists(records() / name / marker)) return name;
        }
        return {};
    }

  private:
    // A pointer, so that the folder is created in the suite setup and not during static
    // initialisation.
    static inline std::unique_ptr<TempDir> root_;
    static inline json catalogue_;
};

TEST_F(GeneratedDatabase, TreeHoldsEveryFolderAndFileTheViewerReads) {
    // An .xlsx workbook is a ZIP archive, and those begin with "PK".
    EXPECT_TRUE(starts_with_bytes(root() / CATALOGUE, "PK"));
    // Comparing parsed JSON makes key order and white space irrelevant; only the two values and
    // the absence of further keys matter.
    EXPECT_EQ(json::parse(read_bytes(root() / "4_Viewer/viewer_version.json")),
              json({{"built_on", "09/10/2026 09:52"}, {"version", "1.01"}}));
    // Whole lists are compared, so a surplus file fails as well as a missing one. The expected
    // names must be in byte order: "Envelope_PGA.png" precedes "Envelope_PGA_horizontal.png"
    // because '.' sorts before '_'.
    EXPECT_EQ(folder_names(root() / "2_ShakeMap_Envelopes/Horizontal"),
              (std::vector<std::string>{"Envelope_PGA.png", "Envelope_PGA_horizontal.png",
                                        "Envelope_Sa03s_horizontal.png", "Envelope_Sa1s_horizontal.png"}));
    EXPECT_EQ(folder_names(root() / "2_ShakeMap_Envelopes/Vertical"),
              (std::vector<std::string>{"Envelope_PGA_vertical.png", "Envelope_Sa03s_vertical.png",
                                        "Envelope_Sa1s_vertical.png"}));
    for (const auto& entry : fs::recursive_directory_iterator(root() / "2_ShakeMap_Envelopes")) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(is_image(entry.path())) << entry.path();
        }
    }

    const auto events = folder_names(records());
    EXPECT_EQ(events.size(), 3u + 3u);  // --small, plus three awkward events
    std::set<std::string> sources;
    for (const auto& event : events) {
        SCOPED_TRACE(event);
        EXPECT_TRUE(viewer::is_event_identifier(event));
        const fs::path folder = records() / event;
        EXPECT_TRUE(fs::is_directory(folder / "Stations"));
        EXPECT_TRUE(starts_with_bytes(folder / (event + ".xlsx"), "PK"));

        // Every event but the incomplete one (checked below) publishes its estimated-shaking maps.
        if (!fs::exists(folder / "Stations/ZERO.txt")) {
            std::size_t maps = 0;
            for (const auto& entry : fs::directory_iterator(folder / "Estimated_shaking")) {
                EXPECT_TRUE(is_image(entry.path())) << entry.path();
                ++maps;
            }
            EXPECT_GE(maps, 6u);
            EXPECT_TRUE(
                fs::exists(folder / "Estimated_shaking/Shaking_map_C_soil_Sa0_3s_largest_horizontal.jpg"));
        }

        const bool ran = fs::is_directory(folder / "RAN_unprocessed_waveforms");
        const bool ingv = fs::is_directory(folder / "INGV_processed_waveforms");
        // With two booleans, "not equal" is an exclusive or: the check fails when both folders
        // exist and also when neither does.
        EXPECT_NE(ran, ingv) << "exactly one waveform folder";
        const fs::path waveforms = folder / (ran ? "RAN_unprocessed_waveforms" : "INGV_processed_waveforms");
        sources.insert(ran ? "RAN" : "INGV");
        for (const auto& name : folder_names(waveforms)) {
            // Case is ignored because a waveform file may carry an upper-case extension.
            EXPECT_TRUE(viewer::ends_with_ignoring_case(name, ".asc") ||
                        viewer::ends_with_ignoring_case(name, ".txt") ||
                        viewer::ends_with_ignoring_case(name, ".csv"))
                << name;
        }
        EXPECT_GE(folder_names(waveforms).size(), 2u);
    }
    // The set collects one label per event, so a size of two means each network supplied at least
    // one event.
    EXPECT_EQ(sources.size(), 2u) << "both networks deliver events";
}

TEST_F(GeneratedDatabase, AwkwardCasesArePresentAndServedAsListings) {
    // The station file with a space and an upper-case extension identifies the event with awkward
    // names; the checks that follow all look inside that event.
    const std::string names_event = event_holding("Stations/MY STA.TXT");
    ASSERT_FALSE(names_event.empty());
    const fs::path names = records() / names_event;
    EXPECT_GT(fs::file_size(names / "Stations/MY STA_SA.txt"), 0u);
    EXPECT_TRUE(is_image(names / "Estimated_shaking/Map Soil C.JPG"));
    EXPECT_TRUE(starts_with_bytes(names / "Stations/notes.pdf", "%PDF-"));
    EXPECT_GE(folder_names(names / "Stations/plots").size(), 1u);
    bool listed = false;
    // The flag is or-ed over all the rows, so the position of the station within the sheet does
    // not matter.
    for (const auto& row : catalogue()["rows"][names_event]) listed = listed || row["Station"] == "MY STA";
    EXPECT_TRUE(listed) << "the spaced station has its catalogue row";

    const std::string incomplete_event = event_holding("Stations/ZERO.txt");
    ASSERT_FALSE(incomplete_event.empty());
    const fs::path incomplete = records() / incomplete_event;
    // Two kinds of incompleteness live in this event: ZERO has both its files but they are empty,
    // while NOSA has a usable record and no spectrum file. Both must still have catalogue rows, as
    // checked below.
    EXPECT_EQ(fs::file_size(incomplete / "Stations/ZERO.txt"), 0u);
    EXPECT_EQ(fs::file_size(incomplete / "Stations/ZERO_SA.txt"), 0u);
    EXPECT_GT(fs::file_size(incomplete / "Stations/NOSA.txt"), 0u);
    EXPECT_FALSE(fs::exists(incomplete / "Stations/NOSA_SA.txt"));
    EXPECT_FALSE(fs::exists(incomplete / "Estimated_shaking"));
    std::set<std::string> incomplete_rows;
    for (const auto& row : catalogue()["rows"][incomplete_event]) incomplete_rows.insert(row["Station"]);
    EXPECT_TRUE(incomplete_rows.contains("ZERO") && incomplete_rows.contains("NOSA"));
    bool zero_byte_waveform = false;
    for (const auto& entry : fs::recursive_directory_iterator(incomplete)) {
        const auto folder = entry.path().parent_path().filename().string();
        // Matching the suffix of the parent folder's name covers both the RAN and the INGV folder,
        // so the test need not know which network this event was given.
        if (entry.is_regular_file() && folder.ends_with("_waveforms") && entry.file_size() == 0)
            zero_byte_waveform = true;
    }
    EXPECT_TRUE(zero_byte_waveform);

    std::vector<std::string> uncatalogued;
    for (const auto& event : folder_names(records())) {
        if (!in_catalogue(event)) uncatalogued.push_back(event);
    }
    // Exactly one event is left out of the workbook. Its first station file must still hold rows,
    // which shows that only the catalogue entry is missing and not the data.
    ASSERT_EQ(uncatalogued.size(), 1u);
    EXPECT_FALSE(read_table(records() / uncatalogued[0] / "Stations" /
                            folder_names(records() / uncatalogued[0] / "Stations")[0])
                     .empty());

    // The listing server links the awkward names relatively, escaped, with folders ending in "/".
    test_support::StaticHttpServer server(root());
    httplib::Client client("127.0.0.1", server.port());
    const auto listing = client.Get("/3_Records/" + names_event + "/Stations/");
    // The result is empty when the request itself failed, so this has to be fatal before the
    // status and body are read through it.
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    // The links must be relative to the listing: the space becomes %20, the upper-case extension
    // is kept, and the trailing slash is what marks plots as a folder.
    for (const char* link : {"href=\"MY%20STA.TXT\"", "href=\"plots/\"", "href=\"notes.pdf\""}) {
        EXPECT_NE(listing->body.find(link), std::string::npos) << link;
    }
    const auto events = client.Get("/3_Records/");
    ASSERT_TRUE(events);
    EXPECT_NE(events->body.find("href=\"" + names_event + "/\""), std::string::npos);
}

// Walks the workbook row by row and recomputes each acceleration from the station files.
// Event-wide columns are checked on every row, numeric ones only where both files are usable.
TEST_F(GeneratedDatabase, CatalogueAgreesWithTheStationFiles) {
    std::vector<std::string> expected_sheets{"readme"};
    for (const auto& event : folder_names(records())) {
        if (in_catalogue(event)) expected_sheets.push_back(event);
    }
    // Order counts here: the readme sheet comes first and the events follow in sorted order, as
    // folder_names returns them.
    EXPECT_EQ(catalogue()["sheets"].get<std::vector<std::string>>(), expected_sheets);
    // Three ordinary and three awkward events make six, less the one that is not catalogued, plus
    // the readme sheet.
    EXPECT_EQ(expected_sheets.size(), 1u + 5u);

    std::size_t checked_stations = 0;
    for (const auto& [event, rows] : catalogue()["rows"].items()) {
        SCOPED_TRACE(event);
        ASSERT_FALSE(rows.empty());
        const double magnitude = rows[0]["Duration Magnitude"];
        EXPECT_GE(magnitude, 1.0);
        EXPECT_LE(magnitude, 4.6);
        // Rounding to tenths must leave the value unchanged: 3.2 becomes 32, then 3.2 again,
        // whereas 3.24 would come back as 3.2 and fail.
        EXPECT_DOUBLE_EQ(magnitude, std::round(magnitude * 10.0) / 10.0) << "one decimal";
        std::set<std::string> codes;
        for (const auto& row : rows) {
            for (const auto& label : CATALOGUE_LABELS) EXPECT_TRUE(row.contains(label)) << label;
            // Event columns repeat on every row; Date is a real date cell holding the origin time.
            EXPECT_EQ(row["Duration Magnitude"], rows[0]["Duration Magnitude"]);
            EXPECT_EQ(row["Lat. Epi."], rows[0]["Lat. Epi."]);
            // The date is taken whole from the first ten characters of the event name and the time
            // from positions 11, 14 and 17, skipping whatever separates them. Python's isoformat
            // adds a fraction when there are microseconds, so the cell must also hold whole
            // seconds.
            EXPECT_EQ(row["Date"]["datetime"], event.substr(0, 10) + "T" + event.substr(11, 2) + ":" +
                                                   event.substr(14, 2) + ":" + event.substr(17, 2));
            const double depth = row["Depth (km)"];
            EXPECT_TRUE(depth >= 0.5 && depth <= 4.0) << depth;
            const double latitude = row["Lat. Sta."];
            EXPECT_TRUE(latitude > 40.6 && latitude < 41.0) << latitude;

            const std::string code = row["Station"];
            // insert() reports false for a code already in the set, which exposes a station listed
            // twice in one event.
            EXPECT_TRUE(codes.insert(code).second) << "one row per station: " << code;
            const fs::path stations = records() / event / "Stations";
            fs::path record = stations / (code + ".txt");
            // Falls back to the upper-case extension, which the station with the space in its name
            // uses.
            if (!fs::exists(record)) record = stations / (code + ".TXT");
            const fs::path spectrum = stations / (code + "_SA.txt");
            // Passes over stations such as ZERO and NOSA that cannot be compared. The existence
            // tests must come before file_size, which throws for a missing file.
            if (!fs::exists(record) || !fs::exists(spectrum) || fs::file_size(record) == 0) continue;
            SCOPED_TRACE(code);

            const auto samples = read_table(record);
            const auto spectra = read_table(spectrum);
            ASSERT_FALSE(samples.empty());
            ASSERT_EQ(samples[0].size(), 3u);
            const double dt = row["Sampling interval (s)"];
            EXPECT_TRUE(dt == 0.005 || dt == 0.01) << dt;
            EXPECT_NEAR(static_cast<double>(samples.size()) * dt, SMALL_DURATION_S, dt);

            // Exact comparison of doubles works because the file text and the literals 0.3 and 1.0
            // are each converted to the nearest double. If the period is absent, the failure is
            // recorded and four zeros are returned, so that the index c + 1 below stays valid.
            const auto at_period = [&](double period) {
                for (const auto& line : spectra) {
                    if (line.at(0) == period) return line;
                }
                ADD_FAILURE() << "no spectrum row at " << period << " s";
                return std::vector<double>(4, 0.0);
            };
            const auto sa03 = at_period(0.3);
            const auto sa1 = at_period(1.0);
            for (std::size_t c = 0; c < 3; ++c) {
                const std::string component = COMPONENTS[c];
                // Example: a record whose largest absolute sample is 0.02 g must appear in the
                // workbook as 19.62 cm/s^2.
                EXPECT_LT(relative_difference(row["PGA " + component + " (cm/s^2)"],
                                              column_peak(samples, c) * CM_S2_PER_G),
                          1e-9);
                EXPECT_LT(relative_difference(row["Sa(0.3 s) " + component + " (cm/s^2)"],
                                              sa03[c + 1] * CM_S2_PER_G),
                          1e-9);
                EXPECT_LT(
                    relative_difference(row["Sa(1 s) " + component + " (cm/s^2)"], sa1[c + 1] * CM_S2_PER_G),
                    1e-9);
            }
            // Compares with the larger of the two horizontals, so the vertical may exceed the
            // weaker one.
            EXPECT_LT(column_peak(samples, 2), std::max(column_peak(samples, 0), column_peak(samples, 1)))
                << "the vertical is weaker than the horizontals";
            ++checked_stations;
        }
    }
    // Five catalogued events with at least five usable stations each. Without this floor, the skip
    // above could leave the test passing with nothing compared.
    EXPECT_GE(checked_stations, 5u * 5u);
}

// Starts from the files on disk and not from the workbook, so the event without a catalogue entry
// is covered too.
TEST_F(GeneratedDatabase, SpectraStartAtThePeakGroundAccelerationAndFallAtLongPeriods) {
    std::size_t spectra = 0;
    for (const auto& entry : fs::recursive_directory_iterator(records())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("_SA.txt") || entry.file_size() == 0) continue;
        SCOPED_TRACE(entry.path().string());
        const auto spectrum = read_table(entry.path());
        // Cuts the seven characters of "_SA.txt" to get the station code, so "ABC_SA.txt" leads to
        // "ABC.txt". The spaced station is the one whose record ends in ".TXT".
        const auto samples =
            read_table(entry.path().parent_path() /
                       (name.substr(0, name.size() - 7) + (name.starts_with("MY STA") ? ".TXT" : ".txt")));
        ASSERT_GE(spectrum.size(), 100u);
        EXPECT_DOUBLE_EQ(spectrum.front()[0], 0.01);
        EXPECT_DOUBLE_EQ(spectrum.back()[0], 10.0);
        // Strictly rising periods rule out duplicates as well as disorder.
        for (std::size_t i = 1; i < spectrum.size(); ++i) ASSERT_GT(spectrum[i][0], spectrum[i - 1][0]);
        for (std::size_t c = 0; c < 3; ++c) {
            const double pga = column_peak(samples, c);
            // An oscillator with a period of 0.01 s is so stiff that it moves with the ground, so
            // its response should equal the record's own peak to within 2 %.
            EXPECT_NEAR(spectrum.front()[c + 1] / pga, 1.0, 0.02) << COMPONENTS[c];
            // At 10 s the oscillator hardly follows these short records, so its response must drop
            // below a fifth of the peak ground acceleration.
            EXPECT_LT(spectrum.back()[c + 1], 0.2 * pga) << COMPONENTS[c];
        }
        ++spectra;
    }
    EXPECT_GE(spectra, 5u * 5u);
}

// The viewer's own 5 % solver, run on the loaded records at the file's periods, reproduces the
// generator's spectra: two implementations of the same exact method agree to rounding.
TEST_F(GeneratedDatabase, ViewersFivePercentSpectraMatchTheSpectrumFiles) {
    std::size_t stations = 0;
    for (const auto& name : folder_names(records())) {
        // Loading takes the workbook as well as the folder, so an event without a sheet is passed
        // over before the attempt.
        if (!in_catalogue(name)) continue;
        SCOPED_TRACE(name);
        std::shared_ptr<const data_service::Event> event;
        try {
            event = data_service::load_event(records() / name, root() / CATALOGUE);
        } catch (const std::exception&) {
            continue;  // the awkward events that cannot load are checked elsewhere
        }
        for (std::size_t s = 0; s < event->stations.size(); ++s) {
            SCOPED_TRACE(event->stations[s].name);
            for (std::size_t c = 0; c < 3; ++c) {
                // The solver gets the periods read from the spectrum file itself, so computed[j]
                // and file[j] belong to the same period and no interpolation blurs the comparison.
                const std::vector<double> computed = ground_motion::response_spectrum(
                    event->records[s][c], event->stations[s].dt_s, event->periods[s], 0.05);
                const auto& file = event->spectra[s][c];
                // The tolerance scales with the largest value of the component, not with each
                // single value: a peak of 0.2 allows a difference of 2e-6 at every period, which
                // keeps very small long-period values from failing on rounding.
                const double peak = *std::max_element(file.begin(), file.end());
                for (std::size_t j = 0; j < file.size(); ++j)
                    ASSERT_NEAR(computed[j], file[j], 1e-5 * peak) << "T = " << event->periods[s][j];
            }
            ++stations;
        }
    }
    // Since events that fail to load are skipped, this minimum stops the test from passing when
    // nothing loaded.
    EXPECT_GE(stations, 5u);
}

// Generates four trees: two with equal options, one that adds --awkward, and one with another
// seed. The first is the reference for the other three.
TEST(FixtureDb, SameSeedGivesSameBytesAndAwkwardCasesLeaveOrdinaryEventsAlone) {
    TempDir first, second, awkward, other_seed;
    test_support::generate_fixture_database(first.path(), {"--small", "--seed", "5"});
    test_support::generate_fixture_database(second.path(), {"--small", "--seed", "5"});
    test_support::generate_fixture_database(awkward.path(), {"--small", "--seed", "5", "--awkward"});
    test_support::generate_fixture_database(other_seed.path(), {"--small", "--seed", "6"});

    const auto files = tree_contents(first.path());
    // Compared inside EXPECT_TRUE so that a failure does not print the contents of both trees, as
    // EXPECT_EQ would try to do.
    EXPECT_TRUE(files == tree_contents(second.path()));
    const auto with_awkward = tree_contents(awkward.path());
    for (const auto& [path, bytes] : files) {
        // Only the record folders must be unaffected by --awkward; the workbook, for one, changes
        // because most awkward events add sheets to it.
        if (!path.starts_with("3_Records/")) continue;
        ASSERT_TRUE(with_awkward.contains(path)) << path;
        EXPECT_TRUE(with_awkward.at(path) == bytes) << path;
    }
    EXPECT_NE(folder_names(first.path() / "3_Records"), folder_names(other_seed.path() / "3_Records"));
}

TEST(FixtureDb, OptionsShapeTheDatabase) {
    TempDir root;
    // Equal minimum and maximum fix the station count at seven, and a cap of 21 s leaves only a
    // narrow range of allowed lengths.
    test_support::generate_fixture_database(
        root.path(), {"--events", "2", "--stations-min", "7", "--stations-max", "7", "--duration-max", "21",
                      "--manifest-built-on", "10/10/2026 00:00", "--manifest-version", "1.02"});
    EXPECT_EQ(json::parse(read_bytes(root / "4_Viewer/viewer_version.json")),
              json({{"built_on", "10/10/2026 00:00"}, {"version", "1.02"}}));
    const auto events = folder_names(root / "3_Records");
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        std::size_t records = 0;
        for (const auto& name : folder_names(root / "3_Records" / event / "Stations")) {
            // Each station has a record and a spectrum file; leaving out the spectra makes the
            // count equal the number of stations.
            if (name.ends_with("_SA.txt")) continue;
            ++records;
            // Records last 20 s at least and are capped at --duration-max, at 200 or 100 samples a second.
            const auto samples =
                static_cast<double>(read_table(root / "3_Records" / event / "Stations" / name).size());
            // The sampling interval is not read here, so either rate may explain the count: 4100
            // samples are 20.5 s at 0.005 s, and 2050 are 20.5 s at 0.01 s. The 1e-9 absorbs
            // rounding in the product.
            const auto lasts_20_to_21_s = [samples](double dt) {
                return samples * dt >= 20.0 - 1e-9 && samples * dt <= 21.0 + 1e-9;
            };
            EXPECT_TRUE(lasts_20_to_21_s(0.005) || lasts_20_to_21_s(0.01))
                << name << ": " << samples << " samples";
        }
        EXPECT_EQ(records, 7u) << event;
    }
}

TEST(FixtureDb, RejectsBadCommandLinesWithAReason) {
    // The file placed here makes the folder non-empty, which the first case needs, and its
    // survival is checked at the end.
    TempDir occupied;
    test_support::write_text_file(occupied / "keep.txt", "mine");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Status 1 stands for an output folder that is refused and status 2 for arguments that make no
    // sense. The "new" folder lies inside the occupied one, so creating it before the arguments
    // are checked would show up in the final listing.
    const std::vector<Case> cases{
        {{"--output", occupied.path().string()}, 1, "is not empty"},
        {{"--output", (occupied / "new").string(), "--events", "x"}, 2, "'x' is not a number"},
        {{"--output", (occupied / "new").string(), "--stations-min", "9", "--stations-max", "3"}, 2, "above"},
        {{"--output", (occupied / "new").string(), "--colour"}, 2, "unknown option '--colour'"},
        {{"--small"}, 2, "--output DIR is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Starts the generator program directly, because the test needs its exit status and its
        // error text.
        std::vector<std::string> argv{(test_support::runtime_dir() / "fixture_db").string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess generator(argv);
        EXPECT_EQ(generator.wait(std::chrono::minutes(1)), c.status);
        EXPECT_NE(generator.standard_error().find(c.message), std::string::npos)
            << generator.standard_error();
    }
    // One listing after all the cases covers both promises: the existing file is still there and
    // no refused run left anything beside it.
    EXPECT_EQ(folder_names(occupied.path()), std::vector<std::string>{"keep.txt"})
        << "nothing written on refusal";
}

}  // namespace
