#pragma once
#include "windows_api.h"

// The one-word German status of a service state: running, stopped, or anything else.
const char* StatusText(DWORD currentState);
