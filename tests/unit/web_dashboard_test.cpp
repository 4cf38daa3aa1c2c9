/*
 * Exercises the dashboard over real HTTP and by direct calls. The fixture builds a dashboard with
 * three bindings: one that echoes its call, one that throws and one that returns too few values.
 * The server starts when a test first asks for a client, and the destructor stops it before the
 * dashboard goes away. Over HTTP a binding's failure becomes a status and a text, while in process
 * the same failure reaches the caller as viewer::Error. The page, its scripts and the conversion
 * of plain values to updates are checked as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/error.h"
#include "support/temp_dir.h"
#include "web/dashboard.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using web::Address;
using web::CallContext;
using web::Json;
using web::Update;

// Bounds the wait for a reply: a server that never answers gives an empty result, which the
// ASSERT_TRUE on each reply reports, instead of a test that hangs.
constexpr auto CLIENT_TIMEOUT = 30s;

// A dashboard with its assets and web folders, served on a free loopback port for the whole test.
class WebDashboard : public testing::Test {
  protected:
    // The files are written before the dashboard is given their folders. Their names and contents,
    // the titles and the layout are what the page test looks for, so change them together.
    WebDashboard() {
        test_support::write_text_file(folders_ / "assets" / "style.css", "body{}");
        test_support::write_text_file(folders_ / "assets" / "plot_tools.js", "// tools");
        test_support::write_text_file(folders_ / "assets" / "lifecycle.js", "// lifecycle");
        test_support::write_text_file(folders_ / "web" / "runtime.js", "// runtime");
        dashboard_ = std::make_unique<web::Dashboard>(web::Dashboard::Titles{"Page title", "Loading…"},
                                                      folders_ / "assets", folders_ / "web");
        dashboard_->set_layout(
            web::html("div", "app-shell", {web::store("active-event"), web::button("open", "Open")}));
        add_bindings();
    }

    // The order matters: serve() returns only after stop(), and the future of std::async blocks in
    // its own destructor, so without the stop the teardown would wait forever. Waiting here also
    // ends the serving thread while dashboard_ still exists. A test that never asked for a client
    // has no valid future and nothing to stop.
    ~WebDashboard() override {
        if (serving_.valid()) {
            dashboard_->server().stop();
            serving_.wait();
        }
    }

    void add_bindings() {
        // The fields are the name, outputs, inputs, states, whether it runs at load, and the
        // handler. This binding takes two inputs and one state and has three outputs, and the
        // bodies sent by the tests are counted against that. It returns a report of its call, then
        // no update, then its first input unchanged.
        dashboard_->add_binding(
            {"describe",
             {{"text", "children"}, {"text", "className"}, {"store", "data"}},
             {{"dropdown", "value"}, {"open", "n_clicks"}},
             {{"store", "data"}},
             web::RunAtLoad::No,
             [](const CallContext& context) -> std::vector<Update> {
                 const std::string fired = context.triggered ? context.triggered->text() : "none";
                 return {Json{{"inputs", context.inputs}, {"states", context.states}, {"fired", fired}},
                         web::no_update(), context.inputs.at(0)};
             }});
        // The only binding here that runs at load, which the page test finds as "runAtLoad":true.
        dashboard_->add_binding({"fails",
                                 {{"text", "children"}},
                                 {{"dropdown", "value"}},
                                 {},
                                 web::RunAtLoad::Yes,
                                 [](const CallContext&) -> std::vector<Update> {
                                     throw viewer::Error(
                                         "No complete station data were found for this event.");
                                 }});
        // Declares two outputs but returns one value, to provoke the count check.
        dashboard_->add_binding({"miscounts",
                                 {{"a", "children"}, {"b", "children"}},
                                 {{"dropdown", "value"}},
                                 {},
                                 web::RunAtLoad::No,
                                 [](const CallContext&) -> std::vector<Update> { return {"only one"}; }});
    }

    // Starts the server on the first call and reuses it afterwards; each call returns a new
    // client.
    httplib::Client client() {
        if (!serving_.valid()) {
            // Port 0 lets the system choose a free port. Binding comes before the thread starts,
            // so the port is already settled when the client asks for it.
            dashboard_->server().bind("127.0.0.1", 0);
            // std::launch::async forces a thread of its own; a deferred task would not run until
            // waited for, and the loop below would never see the server running.
            serving_ = std::async(std::launch::async, [this] { dashboard_->server().serve(); });
            while (!dashboard_->server().is_running()) std::this_thread::sleep_for(1ms);
        }
        httplib::Client client("127.0.0.1", dashboard_->server().port());
        client.set_read_timeout(CLIENT_TIMEOUT);
        return client;
    }

    httplib::Result call(const std::string& name, const std::string& body) {
        return client().Post("/_web/binding/" + name, body, "application/json");
    }

    // Members are destroyed in reverse order, so the folders outlast the dashboard that was given
    // their paths.
    test_support::TempDir folders_;
    std::unique_ptr<web::Dashboard> dashboard_;
    std::future<void> serving_;
};

TEST_F(WebDashboard, BindingCallAnswersOneEntryPerOutput) {
    const auto reply =
        call("describe",
             R"({"inputs":["2024-05-01_10-00-00_UTC",3],"states":[{"k":1}],"triggered":"open.n_clicks"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json");
    const Json inputs = Json::array({"2024-05-01_10-00-00_UTC", 3});
    // The outputs stand in the order they were declared, and a skipped one keeps its place as
    // {"no_update": true}, so the entries still line up with their targets. The extra braces
    // around "k" make a list holding one object.
    EXPECT_EQ(
        Json::parse(reply->body),
        Json({{"outputs",
               Json::array(
                   {{{"value", {{"inputs", inputs}, {"states", {{{"k", 1}}}}, {"fired", "open.n_clicks"}}}},
                    {{"no_update", true}},
                    {{"value", "2024-05-01_10-00-00_UTC"}}})}}));

    // With nothing triggered the handler reports "none". The null first input comes back as
    // {"value": null}, a real value and not a skipped output.
    const auto at_load = call("describe", R"({"inputs":[null,0],"states":[null],"triggered":null})");
    ASSERT_TRUE(at_load);
    EXPECT_EQ(Json::parse(at_load->body)["outputs"][0]["value"]["fired"], "none");
    EXPECT_EQ(Json::parse(at_load->body)["outputs"][2], Json({{"value", nullptr}}));
}

TEST_F(WebDashboard, FailingHandlerAnswers500WithItsMessage) {
    const auto reply = call("fails", R"({"inputs":["x"],"states":[],"triggered":"dropdown.value"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    // The exception's text is the whole body, with nothing added around it.
    EXPECT_EQ(reply->body, "No complete station data were found for this event.");

    const auto miscount = call("miscounts", R"({"inputs":["x"],"states":[],"triggered":null})");
    ASSERT_TRUE(miscount);
    EXPECT_EQ(miscount->status, 500);
    EXPECT_THAT(miscount->body, HasSubstr("1 values for 2 outputs"));
}

TEST_F(WebDashboard, MalformedCallsAnswer400AndUnknownBindings404) {
    // Each body breaks the call format of "describe", which wants two inputs and one state.
    // "store.data" is a well-formed address, but it is a state and an output of this binding, not
    // an input; "open" lacks the dot and the property.
    const std::vector<std::pair<std::string, std::string>> malformed{
        {"not JSON", "{\"inputs\":["},
        {"not an object", "[1,2]"},
        {"inputs missing", R"({"states":[null]})"},
        {"inputs not a list", R"({"inputs":"x","states":[null]})"},
        {"too few inputs", R"({"inputs":["x"],"states":[null]})"},
        {"too many states", R"({"inputs":["x",1],"states":[null,null]})"},
        {"triggered not an input", R"({"inputs":["x",1],"states":[null],"triggered":"store.data"})"},
        {"triggered not an address", R"({"inputs":["x",1],"states":[null],"triggered":"open"})"},
        {"triggered not a text", R"({"inputs":["x",1],"states":[null],"triggered":5})"},
    };
    for (const auto& [what, body] : malformed) {
        SCOPED_TRACE(what);
        const auto reply = call("describe", body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_FALSE(reply->body.empty());
    }
    const auto unknown = call("nothing_here", R"({"inputs":[],"states":[]})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // The binding exists, so this 404 is due to the method: bindings are called by POST.
    EXPECT_EQ(client().Get("/_web/binding/describe")->status, 404);
}

// What a foreign page could send without asking (text/plain, forms), bodies that would take the
// memory or the stack of the server, and values nested as deep as a page never nests them, are all
// refused; the server answers the next call as before.
TEST_F(WebDashboard, BindingCallsMustBeSmallShallowJson) {
    // The object and the inputs list add two levels around the brackets, so nested(62) is 64 deep
    // and still accepted, while nested(63) is 65 deep and refused. The 1 after the brackets
    // supplies the second input, which keeps the count right.
    const auto nested = [](std::size_t depth) {
        return R"({"inputs":[)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,1],"states":[null],"triggered":null})";
    };
    struct Case {
        std::string what;
        std::string body;
        std::string content_type;
        int status;
    };
    // The long text alone is 1 MB, so the JSON around it takes the body over the limit. The two
    // deeply nested bodies stay below 1 MB, so they are answered with 400 for their form and not
    // with 413 for their size.
    const Case cases[] = {
        {"text/plain", R"({"inputs":["x",1],"states":[null]})", "text/plain", 415},
        {"form", "inputs=x", "application/x-www-form-urlencoded", 415},
        {"over 1 MB", R"({"inputs":[")" + std::string(1024 * 1024, 'x') + R"(",1],"states":[null]})",
         "application/json", 413},
        {"nested 200,000 deep", nested(200'000), "application/json", 400},
        {"nested 65 deep", nested(63), "application/json", 400},
        {"nested 64 deep", nested(62), "application/json", 200},
        {"unclosed nesting", R"({"inputs":)" + std::string(300'000, '['), "application/json", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = client().Post("/_web/binding/describe", c.body, c.content_type.c_str());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        // Sent after every case, so a server brought down by a body is reported under the case
        // that did it.
        const auto after = call("describe", R"({"inputs":["A",1],"states":[null],"triggered":null})");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, 200);
    }
}

TEST_F(WebDashboard, CallRunsABindingInProcess) {
    // No client is asked for, so no server runs in this test; the context is filled by hand with
    // the two inputs and one state that "describe" expects.
    CallContext context;
    context.inputs = {"A", 1};
    context.states = {nullptr};
    context.triggered = Address{"dropdown", "value"};
    const std::vector<Update> outputs = dashboard_->call("describe", context);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].value()["fired"], "dropdown.value");
    EXPECT_TRUE(outputs[1].is_no_update());
    EXPECT_EQ(outputs[2].value(), "A");

    EXPECT_THROW(dashboard_->call("nothing_here", context), viewer::Error);
    EXPECT_THROW(dashboard_->call("miscounts", context), viewer::Error);
    EXPECT_THROW(dashboard_->call("fails", context), viewer::Error);
}

TEST_F(WebDashboard, AddBindingRefusesDuplicatesAndIncompleteBindings) {
    // A usable handler, so that in the first three cases a missing handler cannot be the reason
    // for the refusal.
    const auto handler = [](const CallContext&) -> std::vector<Update> { return {}; };
    EXPECT_THROW(dashboard_->add_binding({"describe", {}, {}, {}, web::RunAtLoad::No, handler}),
                 viewer::Error);
    EXPECT_THROW(dashboard_->add_binding({"", {}, {}, {}, web::RunAtLoad::No, handler}), viewer::Error);
    // The name is the last part of the call's path, /_web/binding/<name>, where a slash would
    // split it.
    EXPECT_THROW(dashboard_->add_binding({"a/b", {}, {}, {}, web::RunAtLoad::No, handler}), viewer::Error);
    EXPECT_THROW(dashboard_->add_binding({"no_handler", {}, {}, {}, web::RunAtLoad::No, nullptr}),
                 viewer::Error);
    // Still the three from the fixture: a refused binding leaves nothing behind.
    EXPECT_EQ(dashboard_->bindings().size(), 3u);
}

TEST_F(WebDashboard, ServesThePageAssetsAndRuntime) {
    auto http = client();
    const auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(page->body, HasSubstr("<title>Page title</title>"));
    EXPECT_THAT(page->body, HasSubstr("<div class=\"app-shell\"><div id=\"active-event\""));
    EXPECT_THAT(page->body, HasSubstr("<link rel=\"stylesheet\" href=\"/assets/style.css\">"));
    // Positions in the text give the order of the scripts: the runtime, then lifecycle.js, then
    // plot_tools.js, although the fixture writes plot_tools.js before lifecycle.js.
    EXPECT_LT(page->body.find("/_web/runtime.js"), page->body.find("/assets/lifecycle.js"));
    EXPECT_LT(page->body.find("/assets/lifecycle.js"), page->body.find("/assets/plot_tools.js"));
    EXPECT_THAT(page->body, HasSubstr(R"("loadingTitle":"Loading…")"));
    // Compares the serialised text, so it depends on the keys being in alphabetical order and
    // without spaces; each address is written as id, dot, property.
    EXPECT_THAT(page->body,
                HasSubstr(R"({"inputs":["dropdown.value"],"name":"fails","outputs":["text.children"],)"
                          R"("runAtLoad":true,"states":[]})"));
    EXPECT_EQ(page->body, dashboard_->page_html());

    EXPECT_EQ(http.Get("/assets/plot_tools.js")->body, "// tools");
    EXPECT_EQ(http.Get("/_web/runtime.js")->body, "// runtime");
    // Seen from the web folder, ../assets/style.css does exist, so the 404 is not for want of the
    // file.
    EXPECT_EQ(http.Get("/_web/../assets/style.css")->status, 404);
}

TEST(WebUpdate, PlainValuesConvertAndNoUpdateCarriesNone) {
    const std::vector<Update> outputs{"text", 3, 0.5, true, nullptr, Json::array({1, 2}), web::no_update()};
    EXPECT_EQ(outputs[0].value(), "text");
    EXPECT_EQ(outputs[1].value(), 3);
    EXPECT_EQ(outputs[2].value(), 0.5);
    EXPECT_EQ(outputs[3].value(), true);
    EXPECT_TRUE(outputs[4].value().is_null());
    // Null is a value to send, distinct from no_update(), which leaves its output alone.
    EXPECT_FALSE(outputs[4].is_no_update());
    EXPECT_EQ(outputs[5].value(), Json::array({1, 2}));
    EXPECT_TRUE(outputs[6].is_no_update());
}

}  // namespace
