#include "web/json_depth.h"

#include <nlohmann/json.hpp>
#include <string>

namespace web {
namespace {

// Follows the nesting as the library's parser reads, and stops it at the first level too deep. The
// parser itself keeps its own state on the heap.
class DepthWatch final : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit DepthWatch(std::size_t max_depth) : max_depth_(max_depth) {}
    bool too_deep() const { return too_deep_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool open() {
        if (++depth_ > max_depth_) too_deep_ = true;
        return !too_deep_;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

bool nests_deeper_than(std::string_view text, std::size_t max_depth) {
    DepthWatch watch(max_depth);
    nlohmann::json::sax_parse(text, &watch, nlohmann::json::input_format_t::json, true, false);
    return watch.too_deep();
}

}  // namespace web
