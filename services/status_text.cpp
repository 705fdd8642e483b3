/*
 * Turns a service's state code into its display text.
 */
#include "status_text.h"

#include "../ui/messages.h"

// Paused and pending states fall to the default too, giving kUnbekannt.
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
