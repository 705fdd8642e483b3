// Menu item "Dienst stoppen": stops the selected service and waits until it has stopped.
#include "dienste.h"
#include "messages.h"
#include "selected_service.h"

namespace {
// Short enough that a quick stop is reported at once, long enough to leave the CPU idle.
constexpr unsigned kQueryPauseMs = 100;
constexpr unsigned long long kStopTimeoutMs = 30'000;
} // namespace

void TfrmDienste::DienststoppenClick(TObject* /*Sender*/) {
    const TListItem* row = LstDienste->Selected();
    if (!row)
        return;
    try {
        hDienst = OpenServiceA(hSCManager, InternalName(*row).c_str(),
                               SERVICE_STOP | SERVICE_QUERY_STATUS);
        if (!hDienst || !ControlService(hDienst, SERVICE_CONTROL_STOP, &DienstStatus))
            Application->MessageBox(text::kNichtBeendet, text::kFehlerStopp, MB_OK);
        // On purpose no box when the first query right after the accepted stop fails.
        else if (QueryServiceStatus(hDienst, &DienstStatus))
            ReportStop(WaitUntilStopped());
    } catch (...) {
        CloseDienst();
        throw;
    }
    CloseDienst();
}

void TfrmDienste::ReportStop(StopOutcome outcome) {
    const char* message = text::kGestoppt;
    if (outcome == StopOutcome::QueryFailed)
        message = text::kStatusUnlesbar;
    else if (outcome == StopOutcome::TimedOut)
        message = text::kStoppZeitUeberschritten;
    // Captioned "Fehler" on purpose, like every box of this command, "Dienst gestoppt!" too.
    Application->MessageBox(message, text::kFehlerStopp, MB_OK);
}

// The person sees why clicks do nothing meanwhile; the cursor is normal again before the box.
TfrmDienste::StopOutcome TfrmDienste::WaitUntilStopped() {
    const TBusyCursor busy;
    const unsigned long long start = Application->TickCount();
    while (DienstStatus.dwCurrentState != SERVICE_STOPPED) {
        if (Application->TickCount() - start >= kStopTimeoutMs)
            return StopOutcome::TimedOut;
        Application->Pause(kQueryPauseMs);
        if (!QueryServiceStatus(hDienst, &DienstStatus))
            return StopOutcome::QueryFailed;
    }
    return StopOutcome::Stopped;
}
