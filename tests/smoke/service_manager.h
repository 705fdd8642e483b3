// The smoke test's own reading of the service manager.
#pragma once

#include "service_rows.h"

#include <vector>

// Every Win32 service in every state, in the order the manager delivers them, as the list
// should show it. Throws Failure when the manager cannot be read.
std::vector<ServiceRow> Win32Services();
