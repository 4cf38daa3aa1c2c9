#include "app/saving/content_disposition.h"

#include <optional>

#include "common/text.h"
#include "data_service/url.h"

namespace app {

namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

struct Parameter {
    std::string name;   // lower case
    std::string value;  // unquoted
};

// The next ";"-separated parameter from `rest`, quotes and their backslash escapes honoured.
std::optional<Parameter> next_parameter(std::string_view& rest) {
    while (!rest.empty()) {
        const auto end_of_name = rest.find_first_of("=;");
        if (end_of_name == std::string_view::npos || rest[end_of_name] == ';') {
            // A bare token (the disposition type): skip it.
            rest.remove_prefix(end_of_name == std::string_view::npos ? rest.size() : end_of_name + 1);
            continue;
        }
        Parameter parameter{viewer::to_lower_ascii(trim(rest.substr(0, end_of_name))), {}};
        rest.remove_prefix(end_of_name + 1);
        rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(BLANKS)));
        if (!rest.empty() && rest.front() == '"') {
            std::size_t at = 1;
            for (; at < rest.size() && rest[at] != '"'; ++at) {
                if (rest[at] == '\\' && at + 1 < rest.size()) ++at;
                parameter.value += rest[at];
            }
            rest.remove_prefix(std::min(rest.size(), at + 1));
            const auto semicolon = rest.find(';');
            rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
        } else {
            const auto semicolon = rest.find(';');
            parameter.value = std::string(trim(rest.substr(0, semicolon)));
            rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
        }
        return parameter;
    }
    return std::nullopt;
}

// charset'language'percent-encoded text; only UTF-8 and its ASCII subset are expected from the server.
std::string decode_extended_value(std::string_view value) {
    const auto first_quote = value.find('\'');
    const auto second_quote =
        first_quote == std::string_view::npos ? first_quote : value.find('\'', first_quote + 1);
    if (second_quote == std::string_view::npos) return {};
    return data_service::percent_decode(value.substr(second_quote + 1));
}

}  // namespace

std::string content_disposition_file_name(std::string_view header) {
    std::string plain;
    std::string extended;
    std::string_view rest = header;
    while (const auto parameter = next_parameter(rest)) {
        if (parameter->name == "filename*")
            extended = decode_extended_value(parameter->value);
        else if (parameter->name == "filename")
            plain = parameter->value;
    }
    return extended.empty() ? plain : extended;
}

}  // namespace app
