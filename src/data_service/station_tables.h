#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "data_service/event.h"

namespace data_service {

// The record files of an event's "Stations" folder in station order: names ending in ".txt" (any
// case) whose stem does not end in "_SA", sorted by name compared in lower case. Empty when the
// folder does not exist.
std::vector<std::filesystem::path> station_record_files(const std::filesystem::path& stations_folder);

// The spectrum file beside a record file: "(code)_SA.txt".
std::filesystem::path spectrum_file_for(const std::filesystem::path& record_file);

// A station table in the disk cache that cannot be read (cut short, words, random bytes). It names the
// file, so that a caller with the database at hand can fetch that file again.
class UnreadableStationFile : public viewer::Error {
  public:
    UnreadableStationFile(const std::string& message, std::filesystem::path file)
        : viewer::Error(message), file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

// The arrays of one station's two files, turned to component rows.
struct StationTables {
    std::exception_ptr error;  // the first table that could not be read, an UnreadableStationFile
    bool complete = false;     // the record has 3 columns and the spectrum 4
    // Of an incomplete station, the files that hold something yet not a table of their width (a zero-byte
    // file holds nothing: the cache counts it as absent, and the download fetches it again).
    std::vector<std::filesystem::path> misfits;
    ComponentRows record;  // EW, NS, UD accelerations, each of n samples
    std::vector<double> periods;
    ComponentRows spectrum;  // EW, NS, UD spectral accelerations, each of m periods
};

struct StationFiles {
    std::filesystem::path record;
    std::filesystem::path spectrum;
};

// Reads the tables of every station, several stations at once; entry i belongs to `files[i]`. A station
// whose tables cannot be read carries its error; stations after the first failure may be left unread,
// since the load stops there.
std::vector<StationTables> read_station_tables(const std::vector<StationFiles>& files);

}  // namespace data_service
