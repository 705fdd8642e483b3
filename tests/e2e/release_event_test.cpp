// The release event's security, read back from the object made by create_release_event: a
// DACL with exactly two grants of full access, to SYSTEM and to the administrators, and
// nothing else. Prints one line; exits 1 when it differs.
#include "release_event.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

namespace {

bool is_full_access(ACCESS_MASK mask) {
    // The system may store GENERIC_ALL as it is or mapped to the event's own rights.
    return mask == GENERIC_ALL || mask == EVENT_ALL_ACCESS;
}

bool same_sid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

std::string sddl_of(PSECURITY_DESCRIPTOR descriptor) {
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return "(not convertible, error " + std::to_string(GetLastError()) + ")";
    std::string result = text;
    LocalFree(text);
    return result;
}

// What is wrong with the DACL; empty when it is as meant.
std::string judged(const ACL* dacl) {
    if (!dacl)
        return "the event has no DACL: everyone may use it";
    if (dacl->AceCount != 2)
        return std::to_string(dacl->AceCount) + " entries, expected 2";
    bool system = false, administrators = false;
    for (WORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), index, &entry))
            return "entry " + std::to_string(index) + " unreadable";
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return "entry " + std::to_string(index) + " is not a grant";
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (!is_full_access(allowed->Mask))
            return "entry " + std::to_string(index) + " grants " + std::to_string(allowed->Mask);
        PSID sid = &allowed->SidStart;
        system = system || same_sid(sid, WinLocalSystemSid);
        administrators = administrators || same_sid(sid, WinBuiltinAdministratorsSid);
    }
    if (!system || !administrators)
        return std::string("no grant to ") + (system ? "the administrators" : "SYSTEM");
    return "";
}

} // namespace

int main() {
    // A name of this process's own session, not Global\: creating there needs no privilege.
    const std::string name = "e2e_release_event_test_" + std::to_string(GetCurrentProcessId());
    HANDLE event = create_release_event(name);
    if (!event) {
        std::printf("release event: cannot create it, error %lu\n", GetLastError());
        return 1;
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(event);
    if (read != ERROR_SUCCESS) {
        std::printf("release event: its security cannot be read, error %lu\n", read);
        return 1;
    }
    const std::string wrong = judged(dacl);
    const std::string stored = sddl_of(descriptor);
    LocalFree(descriptor);
    if (!wrong.empty()) {
        std::printf("release event: %s (stored: %s, meant: %s)\n", wrong.c_str(), stored.c_str(),
                    kReleaseEventSddl);
        return 1;
    }
    std::printf("release event: SYSTEM and the administrators only (stored: %s)\n", stored.c_str());
    return 0;
}
