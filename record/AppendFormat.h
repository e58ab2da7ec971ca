#pragma once
// printf onto the end of a string, for the texts the record builds (info, exports).

#include <string>

void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
