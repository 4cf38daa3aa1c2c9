#include "app/saving/data_url.h"

#include "common/error.h"
#include "imaging/base64.h"

namespace app {

bool has_data_url_payload(std::string_view data_url) { return data_url.find(',') != std::string_view::npos; }

std::string decode_data_url(std::string_view data_url) {
    const auto comma = data_url.find(',');
    if (comma == std::string_view::npos) throw viewer::Error(std::string(EMPTY_IMAGE_MESSAGE));
    return imaging::base64_decode(data_url.substr(comma + 1));
}

}  // namespace app
