#pragma once
#include <string>

// Resource texts compiled into the native build; throws Exception for an unknown name.
std::string EmbeddedResource(const std::string& name);
