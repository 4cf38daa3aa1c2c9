#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view FOREIGN_SOURCE_MESSAGE =
    "Only files produced by the local viewer can be saved.";

// Asks the user where to save a file proposed under `name`: the chosen path, or nothing when cancelled.
using DestinationChooser = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

// Saves the image of a data URL where the user chooses. A data URL without a comma fails with "The
// generated image is empty." before anyone is asked; text that is not Base64 fails after the dialog,
// before the file is created. The written path, or nothing when the user cancelled.
std::optional<std::filesystem::path> save_data_url(std::string_view data_url, const std::string& name,
                                                   const DestinationChooser& choose);

// Saves the answer of `url` (checked by the caller to be the viewer's own server) where the user
// chooses, proposed under the answer's Content-Disposition name, otherwise `fallback_name`. The dialog
// is shown once the answer's headers are in, while the body goes on arriving into a scratch file (the
// user may take minutes to answer); once the whole body is in, it is written block by block. A body
// that does not arrive whole fails the save without creating the file; a cancel stops the transfer.
std::optional<std::filesystem::path> save_local_url(const std::string& url, const std::string& fallback_name,
                                                    const DestinationChooser& choose);

}  // namespace app
