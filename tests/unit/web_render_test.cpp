#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "common/error.h"
#include "support/temp_dir.h"
#include "web/element.h"
#include "web/page_html.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using web::Element;
using web::Json;

// The value of the first data-props attribute, unescaped and parsed, as the browser would see it.
Json data_props(const std::string& html) {
    std::smatch match;
    if (!std::regex_search(html, match, std::regex("data-props=\"([^\"]*)\""))) return nullptr;
    std::string text = match[1];
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, entity.size(), character);
        }
    }
    return Json::parse(text);
}

TEST(WebRender, EscapesEveryTextAndAttribute) {
    const std::string hostile = R"(<script>alert("x") & 'y'</script>)";
    const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;) &amp; &#39;y&#39;&lt;/script&gt;";
    Element element = web::text_element("p", hostile, hostile);
    element.with_id(hostile).with_attribute("title", hostile);
    const std::string html = web::render_html(element);
    EXPECT_EQ(html, "<p id=\"" + escaped + "\" class=\"" + escaped + "\" title=\"" + escaped + "\">" +
                        escaped + "</p>");
}

TEST(WebRender, NestsChildrenAfterTextAndClosesOnlyNonVoidTags) {
    Element section = web::html("section", "card",
                                {web::text_element("h2", "Title"), web::image("logo", "/a.png", "Logo")});
    section.with_text("Lead ");
    section.add(web::html("br"));
    EXPECT_EQ(web::render_html(section),
              "<section class=\"card\">Lead <h2>Title</h2><img id=\"logo\" src=\"/a.png\" "
              "alt=\"Logo\"><br></section>");
}

TEST(WebRender, BuildersLeaveOutEmptyTargetsAndGuardNewTabs) {
    EXPECT_EQ(web::render_html(web::image("shake-image", "", "Map")), "<img id=\"shake-image\" alt=\"Map\">");
    EXPECT_EQ(web::render_html(web::link("Download", "", false)), "<a>Download</a>");
    EXPECT_EQ(web::render_html(web::link("Database", "https://example.org/?a=1&b=2", true)),
              "<a href=\"https://example.org/?a=1&amp;b=2\" target=\"_blank\" rel=\"noopener "
              "noreferrer\">Database</a>");
    Element save = web::link("Save image", "", false);
    save.with_attribute("download", "");
    EXPECT_EQ(web::render_html(save), "<a download=\"\">Save image</a>");
}

TEST(WebRender, ComponentsCarryTheirPropsForTheRuntime) {
    const Json options = Json::array({{{"label", "</div><script>x</script>"}, {"value", "a\"b"}}});
    const std::string dropdown =
        web::render_html(web::dropdown("event-dropdown", options, nullptr, "Select…", false, true, 46));
    EXPECT_THAT(dropdown, HasSubstr("data-component=\"Dropdown\""));
    EXPECT_THAT(dropdown, Not(HasSubstr("<script>")));
    EXPECT_EQ(data_props(dropdown), Json({{"options", options},
                                          {"value", nullptr},
                                          {"placeholder", "Select…"},
                                          {"clearable", false},
                                          {"searchable", true},
                                          {"optionHeight", 46}}));

    const std::string button =
        web::render_html(web::button("open-envelopes", "ShakeMap Envelopes", "envelopes-link", "Open"));
    EXPECT_EQ(
        button,
        "<button id=\"open-envelopes\" class=\"envelopes-link\" type=\"button\" title=\"Open\" "
        "data-component=\"Button\" data-props=\"{&quot;n_clicks&quot;:0}\">ShakeMap Envelopes</button>");

    const std::string store = web::render_html(web::store("active-event"));
    EXPECT_EQ(store,
              "<div id=\"active-event\" data-component=\"Store\" data-props=\"{&quot;data&quot;:null}\" "
              "hidden></div>");

    const Json figure = {{"data", Json::array()}, {"layout", {{"title", {{"text", "A & B"}}}}}};
    const std::string graph = web::render_html(web::graph("map-plot", figure, {{"displaylogo", false}}));
    EXPECT_EQ(data_props(graph), Json({{"figure", figure}, {"config", {{"displaylogo", false}}}}));
}

TEST(WebRender, NumberInputShowsItsSettingsWithoutTheRuntime) {
    const std::string html = web::render_html(web::number_input("period-input", 0, "any", "Period T (s)"));
    EXPECT_THAT(html, HasSubstr("<input id=\"period-input\" data-component=\"NumberInput\""));
    EXPECT_THAT(html, HasSubstr(" type=\"number\" min=\"0\" step=\"any\" placeholder=\"Period T (s)\">"));
    EXPECT_THAT(html, Not(HasSubstr("</input>")));
    EXPECT_EQ(data_props(html),
              Json({{"value", nullptr}, {"min", 0}, {"step", "any"}, {"placeholder", "Period T (s)"}}));
}

TEST(WebRender, RefusesTagAndAttributeNamesThatAreNotNames) {
    for (const std::string tag : {"", "div onclick=x", "p>", "1h"}) {
        SCOPED_TRACE(tag);
        EXPECT_THROW(web::render_html(web::html(tag)), viewer::Error);
    }
    Element element = web::html("div");
    element.with_attribute("title\" onmouseover=\"x", "y");
    EXPECT_THROW(web::render_html(element), viewer::Error);
}

TEST(WebPage, ScriptSafeJsonCannotCloseItsElement) {
    const Json value = {{"title", "</script><script>alert(1)</script> & <!--"}};
    const std::string text = web::script_safe_json(value);
    EXPECT_THAT(text, Not(HasSubstr("<")));
    EXPECT_THAT(text, Not(HasSubstr(">")));
    EXPECT_EQ(Json::parse(text), value);
}

TEST(WebPage, AssetsAreListedByExtensionAndNameOnly) {
    test_support::TempDir folder;
    for (const char* name : {"style.css", "b.js", "a.js", "Upper.JS", "notes.txt", "with space.css"}) {
        test_support::write_text_file(folder / name, "x");
    }
    test_support::write_text_file(folder / "references" / "inner.js", "x");
    std::filesystem::create_directory(folder / "folder.js");
    EXPECT_EQ(web::asset_urls(folder.path(), "/assets/", ".js"),
              (std::vector<std::string>{"/assets/a.js", "/assets/b.js", "/assets/Upper.JS"}));
    EXPECT_EQ(web::asset_urls(folder.path(), "/assets/", ".css"),
              (std::vector<std::string>{"/assets/style.css", "/assets/with%20space.css"}));
    EXPECT_TRUE(web::asset_urls(folder / "missing", "/assets/", ".js").empty());
}

TEST(WebPage, DocumentLoadsLibrariesRuntimeThenPageFilesInOrder) {
    web::PageParts parts;
    parts.title = "Orvala & co";
    parts.loading_title = "Loading…";
    parts.body_html = "<div id=\"root\"></div>";
    parts.bindings = Json::array({{{"name", "b"}}});
    parts.stylesheets = {"/assets/style.css"};
    parts.scripts = {"/assets/lifecycle.js", "/assets/plot_tools.js"};
    const std::string page = web::page_document(parts);

    EXPECT_THAT(page, HasSubstr("<title>Orvala &amp; co</title>"));
    const std::vector<std::string> in_order{
        "tom-select.default.min.css", "/assets/style.css",    "id=\"root\"",
        "viewer-runtime-config",      "/_web/plotly.min.js",  "/_web/tom-select.complete.min.js",
        "/_web/runtime.js",           "/assets/lifecycle.js", "/assets/plot_tools.js"};
    std::size_t position = 0;
    for (const auto& piece : in_order) {
        SCOPED_TRACE(piece);
        const std::size_t found = page.find(piece, position);
        ASSERT_NE(found, std::string::npos);
        position = found;
    }
    EXPECT_THAT(page, Not(HasSubstr("http://")));
    EXPECT_THAT(page, Not(HasSubstr("https://")));
    std::smatch config;
    ASSERT_TRUE(std::regex_search(page, config, std::regex("id=\"viewer-runtime-config\">([^<]*)</script>")));
    EXPECT_EQ(Json::parse(config[1].str()),
              Json({{"title", "Orvala & co"}, {"loadingTitle", "Loading…"}, {"bindings", parts.bindings}}));
}

}  // namespace
