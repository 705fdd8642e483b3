// The listing file's replacement: written aside, swapped in whole.
#include "replacement_file.h"

#include <algorithm>

namespace {

// The new file's name: the target's folder, then "dienste-", 16 hex digits from the system's
// random number generator and ".tmp". The program runs elevated in a folder where others may
// create folders: a name they cannot know beforehand cannot be prepared for it. Empty when
// the generator fails.
std::string NameBeside(const std::string& target) {
    unsigned char random[8];
    if (!RtlGenRandom(random, sizeof random))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = target.substr(0, target.find_last_of('\\') + 1) + "dienste-";
    for (const unsigned char byte : random) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    return name + ".tmp";
}

// The DACL of `from` onto `to`, and whether it inherits from the folder: inherited entries
// then come from the folder again, as they did on the earlier file.
bool CopyDacl(HANDLE from, HANDLE to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool copied =
        GetSecurityDescriptorControl(descriptor, &control, &revision) &&
        SetSecurityInfo(to, SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION |
                            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                           : UNPROTECTED_DACL_SECURITY_INFORMATION),
                        nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return copied;
}

} // namespace

ReplacementFile::ReplacementFile(const char* target) : target_(target), name_(NameBeside(target_)) {
    if (name_.empty())
        return;
    // CREATE_NEW: anything already there under the name, a folder or a link too, makes the
    // create fail; and it is then not ours to delete. WRITE_DAC: the earlier file's DACL goes
    // onto it before it takes that file's place.
    handle_ = CreateFileA(name_.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    created_ = handle_ != INVALID_HANDLE_VALUE;
}

ReplacementFile::~ReplacementFile() {
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    if (created_ && !committed_)
        DeleteFileA(name_.c_str());
}

void ReplacementFile::Write(const char* bytes, size_t count) {
    // WriteFile takes a 32-bit count: a larger block goes in parts.
    constexpr size_t kMostAtOnce = 0x40000000;
    while (count > 0 && !failed_) {
        const auto part = static_cast<DWORD>(std::min(count, kMostAtOnce));
        DWORD written = 0;
        // Each write's own count, not only its result: a short write is a failed one.
        if (!WriteFile(handle_, bytes, part, &written, nullptr) || written != part)
            failed_ = true;
        bytes += part;
        count -= part;
    }
}

bool ReplacementFile::Commit() {
    if (!created_ || handle_ == INVALID_HANDLE_VALUE)
        return false;
    const bool ready = !failed_ && TakeOverSecurity() && FlushFileBuffers(handle_);
    const bool closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!ready || !closed)
        return false;
    // One rename over the earlier file: the name never stands empty on the way, where another
    // user could put a folder in its place, and a folder put there meanwhile makes it fail.
    committed_ = MoveFileExA(name_.c_str(), target_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    return committed_;
}

bool ReplacementFile::TakeOverSecurity() const {
    // One handle on whatever has the name, never through a link: the DACL is read from what
    // was judged. No backup semantics, so a folder fails to open and is refused.
    const HANDLE earlier =
        CreateFileA(target_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Nothing there: the new file keeps what it inherited from the folder.
    if (earlier == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A read-only file is refused here: Windows' rename refuses it too, Wine's replaces it.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool taken =
        GetFileInformationByHandle(earlier, &info) &&
        !(info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) &&
        CopyDacl(earlier, handle_);
    CloseHandle(earlier);
    return taken;
}
