/*
 * Translates between the card's two drop-downs and the model's measure and site class. The options
 * offered and the values read back come from the same sources, the model's list of measures and
 * SITE_OPTIONS, so what the page can send is what the parsers recognise. Input that matches
 * nothing falls back to a default and is not reported as an error.
 */
#include "app/gmm_card/gmm_choices.h"

#include "common/number_format.h"

namespace app {
namespace {

using ground_motion::GmmMeasure;
using ground_motion::GmmMeasureKind;
using ground_motion::SiteClass;

struct SiteOption {
    SiteClass site;
    const char* value;
    const char* label;
};
// The order here is the order in the drop-down. The value is what the page sends back; the label
// is only shown.
constexpr SiteOption SITE_OPTIONS[] = {
    {SiteClass::A, "A", "A (Vs30 > 800 m/s)"},
    {SiteClass::B, "B", "B (Vs30 360–800 m/s)"},
    {SiteClass::CD, "CD", "C/D (Vs30 < 360 m/s)"},
};

}  // namespace

GmmMeasure gmm_measure_value(const nlohmann::json& value) {
    if (!value.is_string()) return {};
    const std::string& text = value.get_ref<const std::string&>();
    // PGV is matched on its own because the loop below looks only at spectral measures. The text
    // for PGA matches neither and ends at the final return, which gives the default measure.
    if (text == analysis::gmm_measure_value_text({GmmMeasureKind::Pgv, 0.0}))
        return {GmmMeasureKind::Pgv, 0.0};
    for (const GmmMeasure& measure : ground_motion::volcanic_gmm_measures()) {
        if (measure.kind == GmmMeasureKind::Sa && analysis::gmm_measure_value_text(measure) == text)
            return measure;
    }
    return {};
}

std::string gmm_site_value_text(SiteClass site) {
    for (const SiteOption& option : SITE_OPTIONS) {
        if (option.site == site) return option.value;
    }
    // Reached only for a class that has no row in SITE_OPTIONS.
    return GMM_DEFAULT_SITE_VALUE;
}

SiteClass gmm_site_value(const nlohmann::json& value) {
    for (const SiteOption& option : SITE_OPTIONS) {
        // The type is tested first because get_ref throws on a JSON value that is not a string.
        if (value.is_string() && value.get_ref<const std::string&>() == option.value) return option.site;
    }
    return SiteClass::A;
}

nlohmann::json gmm_measure_options() {
    nlohmann::json options = nlohmann::json::array();
    for (const GmmMeasure& measure : ground_motion::volcanic_gmm_measures()) {
        options.push_back({{"label", analysis::gmm_measure_name(measure)},
                           {"value", analysis::gmm_measure_value_text(measure)}});
    }
    return options;
}

nlohmann::json gmm_site_options() {
    nlohmann::json options = nlohmann::json::array();
    for (const SiteOption& option : SITE_OPTIONS)
        options.push_back({{"label", option.label}, {"value", option.value}});
    return options;
}

}  // namespace app
