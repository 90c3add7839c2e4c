#pragma once
// The back end's distance text in whole kilometres, for the far-partner prompt. The text is a
// number with a decimal point ("20.9"); a comma is read as the writer meant it: thousands
// grouping when it separates groups of three digits ("1,234", "1,234.5"), otherwise a decimal
// comma ("20,5" is 20.5 km, not 205). The number is taken in single precision and truncated
// toward zero (20.9 is 20). None when the whole text is not a finite number (empty, letters,
// a unit, white space).
#include <optional>
#include <string>

namespace norvanta {

std::optional<long> wholeKilometres(const std::string& distance);

}  // namespace norvanta
