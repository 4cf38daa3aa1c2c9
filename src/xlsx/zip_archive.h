#pragma once

#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace xlsx::detail {

// A read-only ZIP archive over bytes held by the caller, who keeps them alive and in place for the
// archive's whole life. Failures throw FormatError.
class ZipArchive {
  public:
    static ZipArchive open_memory(std::string_view bytes);

    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ~ZipArchive();

    // Entry names compare without regard to letter case, as the package format asks.
    bool contains(const std::string& name) const;
    // The whole uncompressed entry, or nothing when there is no such entry.
    std::optional<std::string> read(const std::string& name) const;

  private:
    explicit ZipArchive(zip* handle) : handle_(handle) {}
    zip* handle_ = nullptr;
};

}  // namespace xlsx::detail
