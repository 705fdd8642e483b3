#pragma once
// A function that older Windows versions lack, looked up at run time. Here, beside the form
// library's one Windows header, since the Win32 peer may include no other and nothing of
// services/; the program's own Windows sources (the DLL search, the random numbers) take it
// from here too.
#include "platform.h"

// The module's function of that name; null where the module (null) or the function is missing.
template <class Function> Function LookUpFunction(HMODULE module, const char* name) {
    if (module == nullptr)
        return nullptr;
    // Through the generic function pointer type, which any function pointer may be cast to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
