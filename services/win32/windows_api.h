#pragma once
// Windows build: the program talks to the real API.
#include <windows.h>
#include <winsvc.h>
