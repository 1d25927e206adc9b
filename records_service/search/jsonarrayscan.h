#pragma once

#include <string_view>

// Whether a JSON text is an array that holds `needle` as one of its string elements,
// compared exactly after unescaping (so "Inglés" matches "Ingl\u00e9s"). Anything that
// is not a well-formed array holds nothing.
bool jsonArrayContainsString(std::string_view json, std::string_view needle);
