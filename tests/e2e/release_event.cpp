/*
 * Turns the SDDL text into a security descriptor, kept just long enough to create the named event.
 */
#include "release_event.h"

#include <sddl.h>

HANDLE create_release_event(const std::string& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kReleaseEventSddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = static_cast<DWORD>(sizeof attributes);
    attributes.lpSecurityDescriptor = descriptor;
    HANDLE event = CreateEventA(&attributes, TRUE, FALSE, name.c_str());
    // Taken before LocalFree can overwrite it, so the caller sees CreateEventA's code, including
    // ERROR_ALREADY_EXISTS beside a valid handle.
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return event;
}
