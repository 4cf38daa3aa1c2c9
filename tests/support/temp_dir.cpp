#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

std::filesystem::path make_unique_folder(const std::string& prefix) {
    constexpr std::string_view CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int ATTEMPTS = 100;
    // Each letter drawn from the system's source: no generator state kept per thread (in the Windows build a
    // thread-local generator lives in mingw-w64's emulated thread storage, where one was seen overwritten).
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, CHARACTERS.size() - 1);
    const auto parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i) name += CHARACTERS[pick(source)];
        // create_directory is false when the folder exists already: another name is tried.
        if (std::filesystem::create_directory(parent / name)) return parent / name;
    }
    throw std::runtime_error("cannot create a temporary folder in " + parent.string());
}

TempDir::TempDir() : path_(make_unique_folder("orvala-test-")) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_text_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace test_support
