/*
 * Builds 16-digit hexadecimal fingerprints by feeding bytes through one running 64-bit hash. For
 * an event folder it hashes file names, sizes and modification times and opens no record, while
 * for a single file it hashes the content. The result depends on the order of the bytes fed in, so
 * the folder's files are sorted first. File system errors do not throw here: they end the listing
 * or put fixed values into the hash.
 */
#include "analysis/cache_fingerprint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "data_service/disk_cache.h"
#include "data_service/download_record.h"

namespace analysis {
namespace {

// FNV-1a, 64 bits: these texts only have to differ when the input differs, not resist an adversary.
class Fnv1a {
  public:
    void add(std::string_view bytes) {
        for (const char byte : bytes) {
            hash_ ^= static_cast<unsigned char>(byte);
            hash_ *= PRIME;
        }
    }
    // Feeds the number in lowest byte first whatever the machine's byte order, and at full width:
    // 0x0102 goes in as 02, 01 and then zeros.
    void add(std::uintmax_t value) {
        std::array<char, sizeof value> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        add(std::string_view(bytes.data(), bytes.size()));
    }
    std::string text() const {
        static constexpr char DIGITS[] = "0123456789abcdef";
        std::string out(16, '0');
        // Fills from the right, the lowest four bits giving the last digit, so leading zeros stay
        // and the text is always 16 long.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[out.size() - 1 - i] = DIGITS[(hash_ >> (4 * i)) & 0xf];
        return out;
    }

  private:
    static constexpr std::uint64_t PRIME = 0x100000001b3ULL;
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// A file that cannot be examined adds all ones as its size and zero as its time, so a missing
// download record still gives a repeatable fingerprint, which changes once the file appears.
void add_file(Fnv1a& hash, const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    hash.add(error ? ~std::uintmax_t{0} : size);
    const auto written = std::filesystem::last_write_time(file, error);
    hash.add(error ? std::uintmax_t{0} : static_cast<std::uintmax_t>(written.time_since_epoch().count()));
}

}  // namespace

std::string event_folder_fingerprint(const std::filesystem::path& event_folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(event_folder / data_service::STATIONS_FOLDER, error), end;
         !error && it != end; it.increment(error)) {
        files.push_back(it->path());
    }
    // Directory iteration has no specified order; unsorted, the same folder could give different
    // fingerprints.
    std::sort(files.begin(), files.end());
    Fnv1a hash;
    for (const auto& file : files) {
        const std::u8string name = file.filename().u8string();
        hash.add(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
        add_file(hash, file);
    }
    hash.add(std::string_view("|record|"));
    add_file(hash, event_folder / data_service::DOWNLOAD_RECORD_FILE);
    return hash.text();
}

std::string file_content_fingerprint(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    Fnv1a hash;
    std::vector<char> block(1 << 16);
    // The last block is usually short: read() then fails, but gcount() still reports its bytes. A
    // file of 150,000 bytes is hashed as 65,536, 65,536 and 18,928.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        hash.add(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    return hash.text();
}

}  // namespace analysis
