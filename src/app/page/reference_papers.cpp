/*
 * Holds the table of papers that both the References list and the PDF route read, so one new entry
 * supplies the link and its target.
 */
#include "app/page/reference_papers.h"

#include <algorithm>
#include <array>

namespace app {
namespace {

// The array size is deduced from the entries. Identifiers must be unique and contain no slash,
// since the route's pattern stops at one.
constexpr std::array PAPERS = {
    ReferencePaper{
        "venti2024",
        "Venti, I., Doral, M., Keller, S. (2024). The Velmora strong-motion network of the Orvala Sendrin "
        "volcanic area: stations, record processing and the public records database. Velmora Technical "
        "Reports in Geophysics, 11, 1–12.",
        "Venti_et_al_2024_Velmora_strong_motion_network.pdf"},
    ReferencePaper{
        "doral2025",
        "Doral, M., Venti, I. (2025). Peak ground acceleration, elastic response spectra and significant "
        "duration of the 2022–2025 Orvala Sendrin earthquakes. Bulletin of the Orvala Sendrin Observatory, "
        "8(2), 23–38.",
        "Doral_Venti_2025_Orvala_Sendrin_ground_motion.pdf"},
};

}  // namespace

std::span<const ReferencePaper> reference_papers() { return PAPERS; }

std::optional<ReferencePaper> find_reference_paper(std::string_view paper_id) {
    const auto found = std::ranges::find_if(
        PAPERS, [paper_id](const ReferencePaper& paper) { return paper.id == paper_id; });
    // Comparison is exact and case-sensitive; the first match wins. The returned copy stays valid
    // because its views point at string literals.
    if (found == PAPERS.end()) return std::nullopt;
    return *found;
}

std::string reference_paper_path(const ReferencePaper& paper) {
    return "/reference-paper/" + std::string(paper.id);
}

}  // namespace app
