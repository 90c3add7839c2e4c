#pragma once
// The gender filter of the user lists, sent as "filter"; the empty text (no case) lists all.
#include <optional>
#include <string_view>

namespace norvanta {

enum class UserFilter { female, male };

std::string_view rawValue(UserFilter filter);
std::optional<UserFilter> UserFilterFromRawValue(std::string_view raw);

}  // namespace norvanta
