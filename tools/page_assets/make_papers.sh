#!/usr/bin/env bash
# Typesets the two reference papers of the References window from their groff sources into
# assets/references (needs the Debian package groff for its PDF output). The file names match src/app/page/reference_papers.cpp.
set -euo pipefail
cd "$(dirname "$0")/../.."
papers=tools/page_assets/papers
out=assets/references
mkdir -p "$out"
typeset_paper() {
    local source=$1 target=$2
    groff -e -ms -k -Tpdf -dpaper=a4 -P-pa4 "$papers/$source" > "$out/$target"
}
typeset_paper venti2024.ms Venti_et_al_2024_Velmora_strong_motion_network.pdf
typeset_paper doral2025.ms Doral_Venti_2025_Orvala_Sendrin_ground_motion.pdf
ls -l "$out"
