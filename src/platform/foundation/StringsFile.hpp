#pragma once
// The strings-file format of language tables:  "key" = "value";  with /* */ and // comments
// and the escapes \" \\ \n \t \r \uXXXX. Unquoted keys and values of letters, digits and
// "_.-/:" are accepted too. A key written twice keeps its last text (as the platform's own
// parser does) and is named in `duplicates`, since one of the two texts is then never shown.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

struct StringsParseResult {
    std::optional<std::map<std::string, std::string>> table;  // absent on a syntax error
    std::string error;                                         // "line N: ..." when absent
    std::vector<std::string> duplicates;                       // keys written more than once, once each
};

StringsParseResult parseStringsFile(std::string_view text);

}  // namespace platform::foundation
