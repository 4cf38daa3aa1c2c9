#include "xlsx/date_format.h"

namespace xlsx::detail {
namespace {

constexpr int FIRST_BUILTIN_DATE = 14;      // m/d/yyyy
constexpr int LAST_BUILTIN_DATE_ONLY = 17;  // mmm-yy
constexpr int LAST_BUILTIN_DATE = 22;       // m/d/yyyy h:mm
constexpr int FIRST_BUILTIN_TIME = 45;      // mm:ss
constexpr int LAST_BUILTIN_TIME = 47;       // mm:ss.0

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_elapsed_time(std::string_view inside_brackets) {
    if (inside_brackets.empty()) return false;
    for (const char c : inside_brackets) {
        const char l = lower(c);
        if (l != 'h' && l != 'm' && l != 's') return false;
    }
    return true;
}

}  // namespace

DateFormat classify_format_code(std::string_view code) {
    DateFormat format;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        switch (c) {
            case '"': {
                const std::size_t close = code.find('"', i + 1);
                i = close == std::string_view::npos ? code.size() : close;
                break;
            }
            // The character after a backslash is literal; after '_' it only sets a width, after '*' it
            // fills the cell.
            case '\\':
            case '_':
            case '*':
                ++i;
                break;
            case '[': {
                const std::size_t close = code.find(']', i + 1);
                const std::size_t end = close == std::string_view::npos ? code.size() : close;
                if (is_elapsed_time(code.substr(i + 1, end - i - 1))) format = {true, true};
                i = end;
                break;
            }
            default:
                switch (lower(c)) {
                    case 'y':
                    case 'm':
                    case 'd':
                        format.is_date = true;
                        break;
                    case 'h':
                    case 's':
                        format = {true, true};
                        break;
                    default:
                        break;
                }
        }
    }
    return format;
}

DateFormat classify_builtin_format(int id) {
    if (id >= FIRST_BUILTIN_DATE && id <= LAST_BUILTIN_DATE_ONLY) return {true, false};
    if (id > LAST_BUILTIN_DATE_ONLY && id <= LAST_BUILTIN_DATE) return {true, true};
    if (id >= FIRST_BUILTIN_TIME && id <= LAST_BUILTIN_TIME) return {true, true};
    return {};
}

}  // namespace xlsx::detail
