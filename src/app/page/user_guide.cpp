/*
 * Builds the text parts of the page footer: the user guide, the list of references and the credits
 * line. Small private helpers wrap strings in headings, paragraphs and lists, and the public
 * functions nest them into one element each. The guide is fixed text, the references come from the
 * shared table of papers, and the credits line needs the database address from its caller. No
 * state is kept between calls, so the functions can be called in any order.
 */
#include <string_view>
#include <utility>
#include <vector>

#include "app/page/page_sections.h"
#include "app/page/reference_papers.h"

namespace app::page {
namespace {

// Inserted into the credits sentence as it stands, so it has to read as a phrase that follows
// "developed by".
constexpr std::string_view AUTHORS = "Ilaria Venti and Marco Doral";
// The bare address, without a scheme: credits_line shows it as text and adds "mailto:" for the
// link target.
constexpr std::string_view CONTACT_ADDRESS = "viewer@velmora.example";

// One level below the "h2" titles that open the guide and the references, so each topic is a
// subsection of its window.
web::Element heading(std::string text) { return web::text_element("h3", std::move(text)); }
web::Element paragraph(std::string text) { return web::text_element("p", std::move(text)); }
// The empty braces fill the class-name position, so no class is passed and the list's look depends
// on the surrounding container. The items should be "li" elements, as lead_item and plain_item
// make them; nothing here wraps other elements.
web::Element bullets(std::vector<web::Element> items) { return web::html("ul", {}, std::move(items)); }
// For steps whose order matters, because the browser numbers the items in the order given. In the
// guide it is used for loading an event; the other lists are bullets.
web::Element numbered(std::vector<web::Element> items) { return web::html("ol", {}, std::move(items)); }

// Takes both strings by value, so a caller can pass temporaries or, as credits_line does, the same
// string twice. Opening a new tab keeps the dashboard and its current selection in place while the
// user reads the target.
web::Element new_tab_link(std::string text, std::string href) {
    return web::link(std::move(text), std::move(href), /*new_tab=*/true);
}

}  // namespace

// The bold part and the text become neighbouring inline elements with nothing put between them.
// The lead must therefore end with its own punctuation and space: "Database: " followed by "opens
// the public…" reads correctly, while "Database:" would run into the next word.
web::Element lead_item(std::string lead, std::string text) {
    return web::html("li", {},
                     {web::text_element("b", std::move(lead)), web::text_element("span", std::move(text))});
}

// For items without a lead-in. Like lead_item it returns a bare "li", which needs a list from
// bullets or numbered around it.
web::Element plain_item(std::string text) { return web::text_element("li", std::move(text)); }

// The result is a flat sequence in which each heading is followed by its list or paragraph, so a
// new topic needs both, placed side by side. Button names, thresholds and formulas are typed into
// the text and not read from the controls or calculations, so a change there has to be repeated
// here by hand; "Sa at T…", for instance, is also a button label in the page layout. Adjacent
// string literals join without a gap, so at each break one of the two pieces must carry the space,
// as in "disk cache" and " whose download finished".
web::Element user_guide() {
    return web::html(
        "div", "tutorial-dialog",
        {
            web::text_element("h2", "Orvala Sendrin Seismic Viewer — User guide"),
            heading("Header and data source"),
            bullets({
                // The guide names the release it was written for, whatever the build's version.
                plain_item(
                    "The header reports the application build date, version V1.01 (Beta) and institutional "
                    "logos."),
                lead_item(
                    "Database: ",
                    "opens the public Velmora Orvala Sendrin accelerometric database in a new browser page."),
            }),
            heading("Load and download an event"),
            numbered({
                lead_item(
                    "Select an event. ",
                    "Open the EVENT menu; every entry displays the complete UTC identifier and its "
                    "magnitude. "
                    "Catalogue summary, event data, maps and station list are then loaded automatically."),
                lead_item("Follow the loading progress. ",
                          "The blue progress window reports the current operation and percentage. It closes "
                          "automatically after Event ready."),
                lead_item("Download event: ",
                          "downloads a ZIP for the selected event. It includes Stations, Estimated_shaking, "
                          "RAN_unprocessed_waveforms or INGV_processed_waveforms, the event workbook and the "
                          "general "
                          "catalogue workbook inside 1_Earthquakes."),
            }),
            heading("Catalogue Summary and ShakeMap Envelopes"),
            bullets({
                plain_item(
                    "Catalogue Summary reports the number of available events, the catalogue date, and the "
                    "largest recorded magnitude with its date."),
                lead_item(
                    "ShakeMap Envelopes: ",
                    "opens a large two-panel window. Horizontal envelopes are shown on the left and vertical "
                    "envelopes on the right."),
                plain_item(
                    "Use each panel menu to select PGA, Sa(0.3 s), Sa(1 s), or any additional envelope "
                    "available online. Save image downloads the currently displayed envelope."),
            }),
            heading("Event Data and Station"),
            bullets({
                plain_item(
                    "Event Data reports data source, magnitude, depth, epicentral coordinates, number of "
                    "recording stations, maximum PGA, maximum Sa(0.3 s), and maximum Sa(1 s), including "
                    "station and component."),
                lead_item("Select a station. ",
                          "Use the STATION menu. The panel reports distance, coordinates and the station "
                          "maximum PGA, "
                          "Sa(0.3 s), and Sa(1 s). Plots update immediately."),
            }),
            heading("Epicentre, stations and estimated shaking"),
            bullets({
                plain_item(
                    "The map shows all stations in blue, the active station in yellow and the epicentre as a "
                    "red star. Use zoom, mouse wheel and pan to explore the map."),
                plain_item(
                    "The Estimated Shaking menu uses compact names such as Soil C - PGA - H or Soil C - "
                    "Sa(0.3 s) - V; H and V identify horizontal and vertical components."),
                lead_item("Enlarge figure: ",
                          "opens the selected shakemap in a large window. Close it with ×."),
                lead_item("Save PNG: ",
                          "exports the selected shakemap with its title and institutional logos."),
            }),
            heading("Records, spectra and Husid plot"),
            bullets({
                plain_item(
                    "The three acceleration time histories show EW, NS and UD. Their default Y limits are "
                    "common and symmetric for the active station."),
                plain_item("Elastic acceleration spectra overlays EW, NS and UD. Husid plot shows the three "
                           "normalized curves and DS(5-95) significant durations."),
                lead_item("Sa at T…: ",
                          "enter a period T to linearly interpolate and display Sa in g for EW, NS and UD."),
                lead_item(
                    "↕ Reference scale: ",
                    "sets the Y limits of records or spectra using the station with the maximum PGA while "
                    "keeping the selected station data on screen."),
            }),
            heading("Site response"),
            bullets({
                plain_item(
                    "The Site response card, below the station's charts, shows the selected station's "
                    "horizontal-to-vertical spectral ratio (H/V) for every whole cached event that recorded "
                    "it: each event in thin grey (hover to name it), the current event in orange, the mean "
                    "of the logarithms in bold with its ±1σ band, and the fundamental frequency f0 as a "
                    "dashed line in its ±σ band."),
                plain_item(
                    "H/V uses the Fourier spectra as published, Konno–Ohmachi smoothed (b = 40) at 100 "
                    "frequencies from 0.2 to 20 Hz, H = √(EW × NS); frequencies above 0.8 × the Nyquist "
                    "frequency are left out. Each event's f0 is the frequency of its largest H/V; the summary"
                    " gives their median and σ of ln f0, the number of events and the mean curve's peak. At "
                    "least 3 events are needed for a site estimate: fetch more events of the station to get "
                    "one."),
                lead_item("Download data as CSV: ",
                          "the frequencies, the mean, −σ and +σ curves and one column per event."),
            }),
            heading("Ground-motion model"),
            bullets({
                plain_item(
                    "The card compares every station of the event with the ground-motion model for volcanic "
                    "areas in Italy of Lanzano & Luzi (2020): the observed value is the geometric mean of EW "
                    "and NS, drawn against the model's median and its ×/÷ 10^σ band at the hypocentral "
                    "distance; the event's depth picks the shallow or the deep form."),
                lead_item(
                    "Measure and Site class: ",
                    "PGA, PGV or Sa at one of the model's periods; the EC8 site class A, B or C/D assumed "
                    "for every station."),
                plain_item(
                    "The table lists each station's residual log10(observed/median), also in units of σ, "
                    "and the event mean in units of τ. A click on a marker or a row selects that "
                    "station."),
            }),
            heading("Across events"),
            bullets({
                plain_item(
                    "Open the section Across events below the charts to compare every event of the disk cache"
                    " whose download finished. Each record's residual against the model is split into an "
                    "event term δB, a station term δS2S and what is left δWS, fitted by maximum likelihood; "
                    "the summary gives c, τ, φS2S and φ0 beside the model's published values."),
                lead_item(
                    "Charts: ",
                    "event terms against origin time (coloured by magnitude) and against magnitude, station "
                    "terms sorted, and δS2S + δWS against hypocentral distance, each term with ±1 standard "
                    "error; the current event and its stations are highlighted. A click on an event's term "
                    "selects that event."),
                plain_item(
                    "Terms are shown for events recorded by at least 3 stations and stations that recorded at"
                    " least 3 events; at least 5 such events are needed. The toolbar's CSV button saves the "
                    "residual table (with the fit), the event terms or the station terms. orvala-viewer-cli "
                    "residuals writes the same table."),
            }),
            heading("Plot controls and exports"),
            bullets({
                lead_item(
                    "Camera: ",
                    "exports an individual high-resolution PNG with institutional logos; filenames include "
                    "event, station and figure name. The spectra export also includes event and station "
                    "information in a separate side panel."),
                lead_item("Magnifying glass / Zoom: ", "drag over a region to enlarge it."),
                lead_item("Pan / crossed arrows: ",
                          "drag the figure to move the visible area without changing the data."),
                lead_item("+ and −: ", "zoom in or out around the centre of the figure."),
                lead_item("Autoscale: ", "calculates limits from the currently displayed data."),
                lead_item("Home / Reset axes: ", "restores the original view."),
                lead_item(
                    "Exact axis limits: ",
                    "double-click a Cartesian plot, enter X and Y minimum/maximum values, then press Apply. "
                    "Autoscale in that window restores automatic limits."),
            }),
            heading("References and footer"),
            paragraph(
                "References opens the bibliography window; click an individual citation to open its embedded "
                "paper. The footer also provides author names, contact email, database link and current "
                "online/offline status."),
            heading("Online mode"),
            paragraph(
                "At startup the application reads the Velmora catalogue, event magnitudes and ShakeMap "
                "envelope list. Selecting an event downloads and caches its records, spectra and shakemaps. "
                "Download event retrieves the additional waveform folder and workbooks. The status bar "
                "reports "
                "that the online catalogue is connected."),
            heading("Offline mode"),
            paragraph(
                "If Velmora cannot be reached, previously cached events remain available with their records, "
                "spectra, Husid curves and cached shakemaps. Events never opened before, online map tiles, "
                "ShakeMap envelopes and files not previously downloaded may be unavailable. The status bar "
                "displays Offline mode and the number of cached events."),
            paragraph("Click Tutorial again to close this guide."),
        });
}

// Creates one numbered link per table entry, in table order, so the numbers shown follow the table
// and shift when an entry is inserted before others. An empty table would leave the heading and
// both sentences around an empty list.
web::Element references_body() {
    web::Element list = web::html("ol", "references-list");
    for (const ReferencePaper& paper : reference_papers()) {
        // The table stores views, so the citation is copied into a string that the element can
        // own. The link target comes from reference_paper_path, which uses the same identifier the
        // route looks up: an entry with the id "abc2024" links to "/reference-paper/abc2024".
        list.add(
            web::html("li", {}, {new_tab_link(std::string(paper.citation), reference_paper_path(paper))}));
    }
    // Reuses the guide's container class and adds one of its own, so shared styling applies to
    // both windows. The closing sentence relies on the caller placing this body in a disclosure
    // whose summary reads "References"; a different label there would make the instruction wrong.
    return web::html("div", "tutorial-dialog references-dialog",
                     {
                         web::text_element("h2", "References"),
                         paragraph("Select a reference to open the corresponding paper."),
                         std::move(list),
                         paragraph("Click References again to close this window."),
                     });
}

// The line is a row of inline elements: text, mail link, text, database link. The separators and
// spaces are part of the text pieces, since nothing is inserted between neighbours.
web::Element credits_line(const std::string& base_url) {
    // The address serves as both the visible text and the target, so what the user reads is where
    // the link goes. An empty address would produce a link with no text to click.
    web::Element database = new_tab_link(base_url, base_url);
    // Shown by the browser as a tooltip, because the visible text is only an address and does not
    // say what it opens.
    database.with_attribute("title", "Open the Orvala Sendrin earthquake records database");
    // A string is needed here because the address is used twice, once as the link text and once in
    // a concatenation, and a string literal cannot be joined to a string_view with "+".
    const std::string address(CONTACT_ADDRESS);
    // The mail link stays in the current tab: a mailto target is handed to the mail program, and a
    // new tab could be left behind empty. The database link is moved in last, after its tooltip
    // has been set.
    return web::html(
        "span", {},
        {
            web::text_element("span", "GUI developed by " + std::string(AUTHORS) + " · Contact: "),
            web::link(address, "mailto:" + address, /*new_tab=*/false),
            web::text_element("span", " · Data available at "),
            std::move(database),
        });
}

}  // namespace app::page
