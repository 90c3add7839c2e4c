#pragma once
// The strings-file format of language tables:  "key" = "value";  with /* */ and // comments
// and the escapes \" \\ \n \t \r \uXXXX. Unquoted keys and values of letters, digits and
// "_.-/:" are accepted too.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

struct StringsParseResult {
    std::optional<std::map<std::string, std::string>> table;  // absent on a syntax error
    std::string error;                                         // "line N: ..." when absent
};

StringsParseResult parseStringsFile(std::string_view text);

}  // namespace platform::foundation
