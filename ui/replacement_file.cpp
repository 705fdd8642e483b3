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

} // namespace

ReplacementFile::ReplacementFile(const char* target) : target_(target), name_(NameBeside(target_)) {
    if (name_.empty())
        return;
    // CREATE_NEW: anything already there under the name, a folder or a link too, makes the
    // create fail; and it is then not ours to delete.
    handle_ = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    const bool flushed = !failed_ && FlushFileBuffers(handle_);
    const bool closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!flushed || !closed)
        return false;
    committed_ = PutInPlace();
    return committed_;
}

bool ReplacementFile::PutInPlace() const {
    const DWORD attributes = GetFileAttributesA(target_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only where nothing is there: a file whose attributes cannot be read is not
        // replaced without them.
        return GetLastError() == ERROR_FILE_NOT_FOUND &&
               MoveFileExA(name_.c_str(), target_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY))
        return false;
    // The earlier file is kept under a name of its own until the new one is in place: a
    // replacement without one may lose it when the last step fails (the documented
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT), and Wine's leaves a file of its own beside it.
    const std::string aside = NameBeside(target_);
    if (aside.empty())
        return false;
    if (ReplaceFileA(target_.c_str(), name_.c_str(), aside.c_str(), 0, nullptr, nullptr)) {
        DeleteFileA(aside.c_str());
        return true;
    }
    // Gone aside but the new file not in place: the earlier one goes back.
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        MoveFileExA(aside.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
    return false;
}
