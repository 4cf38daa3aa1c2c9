#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/gmm_comparison.h"

// The model card's two drop-downs: their options, their values on the page and the choices they make.
namespace app {

inline constexpr const char* GMM_DEFAULT_MEASURE_VALUE = "pga";
inline constexpr const char* GMM_DEFAULT_SITE_VALUE = "A";

// The page's values of the two controls; anything that is not one of the options counts as the default.
ground_motion::GmmMeasure gmm_measure_value(const nlohmann::json& value);
ground_motion::SiteClass gmm_site_value(const nlohmann::json& value);
// The option value of a site class ("A", "B", "CD"); a measure's is analysis::gmm_measure_value_text.
std::string gmm_site_value_text(ground_motion::SiteClass site);
// Drop-down options [{label, value}]: PGA, PGV and Sa at each of the model's periods; A, B, C/D.
nlohmann::json gmm_measure_options();
nlohmann::json gmm_site_options();

}  // namespace app
