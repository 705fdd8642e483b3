// Menu item "Dienst stoppen": stops the selected service and waits until it has stopped.
#include "dienste.h"
#include "messages.h"
#include "selected_service.h"

namespace {
// Short enough that a quick stop is reported at once, long enough to leave the CPU idle.
constexpr unsigned kQueryPauseMs = 100;
// Counted from the choice: the stop request itself may take that long.
constexpr unsigned long long kStopTimeoutMs = 30'000;

BOOL RequestStop(SC_HANDLE service, SERVICE_STATUS* status) {
    return ControlService(service, SERVICE_CONTROL_STOP, status);
}
} // namespace

void TfrmDienste::DienststoppenClick(TObject* /*Sender*/) {
    const TListItem* row = LstDienste->Selected();
    if (!row)
        return;
    const DienstClosedAtEnd closed(*this);
    if (const std::optional<StopOutcome> outcome = StopAndWait(InternalName(*row)))
        ReportStop(*outcome);
}

// The person sees why clicks do nothing meanwhile; the cursor is normal again before the box.
std::optional<TfrmDienste::StopOutcome> TfrmDienste::StopAndWait(const std::string& name) {
    const TBusyCursor busy;
    const unsigned long long chosen = Application->TickCount();
    hDienst = OpenServiceA(hSCManager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!hDienst)
        return StopOutcome::Refused;
    const unsigned long long opened = Application->TickCount() - chosen;
    const auto request =
        RequestInBackground(RequestStop, opened < kStopTimeoutMs ? kStopTimeoutMs - opened : 0);
    if (!request)
        return StopOutcome::TimedOut;
    DienstStatus = request->status;
    if (!request->accepted)
        return StopOutcome::Refused;
    // On purpose no box when the first query right after the accepted stop fails.
    if (!QueryServiceStatus(hDienst, &DienstStatus))
        return std::nullopt;
    return WaitUntilStopped(chosen);
}

void TfrmDienste::ReportStop(StopOutcome outcome) {
    const char* message = text::kGestoppt;
    if (outcome == StopOutcome::Refused)
        message = text::kNichtBeendet;
    else if (outcome == StopOutcome::QueryFailed)
        message = text::kStatusUnlesbar;
    else if (outcome == StopOutcome::TimedOut)
        message = text::kStoppZeitUeberschritten;
    // Captioned "Fehler" on purpose, like every box of this command, "Dienst gestoppt!" too.
    Application->MessageBox(message, text::kFehlerStopp, MB_OK);
}

TfrmDienste::StopOutcome TfrmDienste::WaitUntilStopped(unsigned long long chosen) {
    while (DienstStatus.dwCurrentState != SERVICE_STOPPED) {
        if (Application->TickCount() - chosen >= kStopTimeoutMs)
            return StopOutcome::TimedOut;
        Application->Pause(kQueryPauseMs);
        if (!QueryServiceStatus(hDienst, &DienstStatus))
            return StopOutcome::QueryFailed;
    }
    return StopOutcome::Stopped;
}
