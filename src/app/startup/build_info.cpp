/*
 * Forms the download page's address; no slash is inserted, so base_url() must end in one.
 */
#include "app/startup/build_info.h"

#include "data_service/database_urls.h"

namespace app {

std::string viewer_download_page() { return data_service::base_url() + "4_Viewer/"; }

}  // namespace app
