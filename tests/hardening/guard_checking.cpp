// The check that Windows makes of each guarded indirect call, for the guard's test build
// (guard_test.py): a target inside the image must be one of the functions of the image's
// own guard table, read from its load configuration; a target outside it (a system DLL)
// passes. Each call site and target met is written once to guard-calls.txt beside the
// program: "listed", "outside" or "MISS", with the call site's and the target's offsets
// in the image. Windows would end the process at a miss; this goes on, so that one session
// names every miss. Compiled without the guard: its own calls are not checked.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" void CheckGuardedCall(std::uintptr_t target, std::uintptr_t return_address);

namespace {

// Offsets in the 64-bit load configuration.
constexpr std::size_t kFunctionTable = 0x80;
constexpr std::size_t kFunctionCount = 0x88;
constexpr std::size_t kGuardFlags = 0x90;
constexpr DWORD kTableEntrySizeMask = 0xF0000000;
// A guarded call is `call QWORD PTR [rip+disp32]`: six bytes before its return address.
constexpr std::uintptr_t kCallLength = 6;
constexpr std::size_t kMaxCalls = 4096;

struct Image {
    std::uintptr_t base = 0;
    std::uintptr_t size = 0;
    const unsigned char* table = nullptr;
    std::uint64_t count = 0;
    std::size_t stride = 4;
};

template <typename T> T Read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

Image ReadImage() {
    Image image;
    image.base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        image.base + static_cast<std::uintptr_t>(__ImageBase.e_lfanew));
    image.size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.VirtualAddress == 0 || directory.Size < kGuardFlags + sizeof(DWORD)) {
        return image;
    }
    const auto* config =
        reinterpret_cast<const unsigned char*>(image.base + directory.VirtualAddress);
    image.table =
        reinterpret_cast<const unsigned char*>(Read<std::uint64_t>(config + kFunctionTable));
    image.count = Read<std::uint64_t>(config + kFunctionCount);
    image.stride = 4 + ((Read<DWORD>(config + kGuardFlags) & kTableEntrySizeMask) >> 28);
    return image;
}

// The table is sorted by offset.
bool Listed(const Image& image, std::uint32_t offset) {
    std::uint64_t low = 0;
    std::uint64_t high = image.table == nullptr ? 0 : image.count;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        const auto entry = Read<std::uint32_t>(image.table + middle * image.stride);
        if (entry == offset) {
            return true;
        }
        if (entry < offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

struct Call {
    std::uintptr_t site;
    std::uintptr_t target;
};

Call seen[kMaxCalls];
std::size_t seen_count = 0;
volatile LONG busy = 0;

bool AlreadySeen(std::uintptr_t site, std::uintptr_t target) {
    for (std::size_t i = 0; i < seen_count; ++i) {
        if (seen[i].site == site && seen[i].target == target) {
            return true;
        }
    }
    if (seen_count < kMaxCalls) {
        seen[seen_count++] = {site, target};
    }
    return false;
}

char* Hex(char* out, std::uintptr_t value) {
    *out++ = '0';
    *out++ = 'x';
    int shift = 60;
    while (shift > 0 && (value >> shift) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        *out++ = "0123456789abcdef"[(value >> shift) & 0xF];
    }
    return out;
}

void Append(const char* line, DWORD length) {
    wchar_t path[MAX_PATH];
    DWORD folder = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (folder > 0 && path[folder - 1] != L'\\') {
        --folder;
    }
    constexpr wchar_t kName[] = L"guard-calls.txt";
    if (folder == 0 || folder + sizeof kName / sizeof kName[0] > MAX_PATH) {
        return;
    }
    std::memcpy(path + folder, kName, sizeof kName);
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line, length, &written, nullptr);
    CloseHandle(file);
}

} // namespace

void CheckGuardedCall(std::uintptr_t target, std::uintptr_t return_address) {
    while (InterlockedExchange(&busy, 1) != 0) {
        SwitchToThread();
    }
    const Image image = ReadImage();
    const std::uintptr_t site = return_address - kCallLength;
    if (!AlreadySeen(site, target)) {
        const bool inside = target - image.base < image.size;
        const char* verdict = !inside ? "outside"
                              : Listed(image, static_cast<std::uint32_t>(target - image.base))
                                  ? "listed"
                                  : "MISS";
        char line[96];
        char* end = line;
        for (const char* c = verdict; *c != '\0'; ++c) {
            *end++ = *c;
        }
        *end++ = ' ';
        end = Hex(end, site - image.base);
        *end++ = ' ';
        end = Hex(end, inside ? target - image.base : target);
        *end++ = '\n';
        Append(line, static_cast<DWORD>(end - line));
    }
    InterlockedExchange(&busy, 0);
}
