#include "status_text.h"

// Kept here, not among the window's texts, so that services/ needs nothing of ui/.
// Windows-1252 bytes: \xE4 is "ä".
namespace text {
constexpr char kLaeuft[] = "l\xE4uft";
constexpr char kGestopptStatus[] = "gestoppt";
constexpr char kUnbekannt[] = "unbekannt";
} // namespace text

const char* StatusText(DWORD currentState) {
    switch (currentState) {
    case SERVICE_STOPPED:
        return text::kGestopptStatus;
    case SERVICE_RUNNING:
        return text::kLaeuft;
    default:
        return text::kUnbekannt;
    }
}
