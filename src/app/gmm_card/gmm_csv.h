#pragma once

#include <string>

#include "analysis/gmm_comparison.h"
#include "web/http_server.h"

// The model card's CSV and its download route.
namespace app {

inline constexpr const char* GMM_CSV_ROUTE = "/export-gmm-csv";

struct GmmCsv {
    std::string file_name;  // {event}_gmm_{measure}_site_{class}.csv
    std::string text;
};
// The model's settings, the stations' points with their residuals and the event mean, then the curve.
GmmCsv gmm_csv(const data_service::Event& event, const analysis::GmmComparison& comparison);

// GET /export-gmm-csv?event=…&measure=…&site=… for an event held in memory; the CSV as an attachment.
void register_gmm_csv_route(web::HttpServer& server);

}  // namespace app
