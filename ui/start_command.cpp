// Menu item "Dienst starten": starts the selected service.
#include "dienste.h"
#include "messages.h"
#include "selected_service.h"

namespace {
BOOL RequestStart(SC_HANDLE service, SERVICE_STATUS* /*status*/) {
    return StartServiceA(service, 0, nullptr);
}
} // namespace

void TfrmDienste::DienststartenClick(TObject* /*Sender*/) {
    const TListItem* row = LstDienste->Selected();
    if (!row)
        return;
    const DienstClosedAtEnd closed(*this);
    bool started = false;
    {
        // The request returns only once the service's process has connected to the manager,
        // which may take it 30 seconds; the manager's own limit bounds the wait.
        const TBusyCursor busy;
        hDienst = OpenServiceA(hSCManager, InternalName(*row).c_str(), SERVICE_START);
        if (hDienst) {
            const auto request = RequestInBackground(RequestStart, TBackgroundCall::kNoLimit);
            started = request && request->accepted;
        }
    }
    // A refused request (already running, disabled, ...) is reported like a failed open.
    if (!started)
        Application->MessageBox(text::kNichtGestartet, text::kFehler, MB_OK);
}
