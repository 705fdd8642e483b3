// Texts in records and arguments travel as lowercase hex of their Windows-1252 bytes ("-"
// when empty), so that the driver compares bytes, not what a console makes of them.
#pragma once

#include <string>
#include <string_view>

std::string hex(std::string_view bytes);

// Throws Failure on text that is not hex.
std::string unhex(std::string_view text);
