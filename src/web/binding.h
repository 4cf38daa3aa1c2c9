#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace web {

using Json = nlohmann::json;

// An element property: "event-dropdown.value" is {"event-dropdown", "value"}.
struct Address {
    std::string id;
    std::string property;
    std::string text() const { return id + "." + property; }
    bool operator==(const Address&) const = default;
};

class Update;

// A value that converts to JSON and is neither JSON nor an Update already.
template <typename T>
concept PlainValue = !std::is_same_v<std::remove_cvref_t<T>, Json> &&
                     !std::is_same_v<std::remove_cvref_t<T>, Update> && std::is_constructible_v<Json, T>;

// One output value of a binding call, or no_update, which leaves the page's value as it is.
class Update {
  public:
    Update(Json value) : value_(std::move(value)) {}  // NOLINT: implicit, so handlers return plain values
    // Texts, numbers, booleans and containers convert too, so `return {"text", no_update()};` compiles.
    template <PlainValue T>
    Update(T&& value) : value_(Json(std::forward<T>(value))) {}  // NOLINT: implicit, as above
    static Update no_update() { return Update(); }
    bool is_no_update() const { return !value_.has_value(); }
    const Json& value() const { return *value_; }

  private:
    Update() = default;
    std::optional<Json> value_;
};

inline Update no_update() { return Update::no_update(); }

// What a handler receives: the current values of its inputs and states, in declaration order, and the
// input whose change fired the call (none on the call at page load).
struct CallContext {
    std::vector<Json> inputs;
    std::vector<Json> states;
    std::optional<Address> triggered;
    bool triggered_by(const std::string& id) const { return triggered && triggered->id == id; }
};

enum class RunAtLoad { Yes, No };

// A server-side binding: when an input changes in the page, the runtime posts the inputs and states,
// the handler runs on the request's thread and returns one Update per output, in order.
struct Binding {
    std::string name;
    std::vector<Address> outputs;
    std::vector<Address> inputs;
    std::vector<Address> states;
    RunAtLoad run_at_load = RunAtLoad::Yes;
    std::function<std::vector<Update>(const CallContext&)> handler;
};

}  // namespace web
