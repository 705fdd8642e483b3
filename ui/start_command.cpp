// Menu item "Dienst starten": starts the selected service.
#include "dienste.h"
#include "messages.h"
#include "selected_service.h"

void TfrmDienste::DienststartenClick(TObject* /*Sender*/) {
    const TListItem* row = LstDienste->Selected();
    if (!row)
        return;
    try {
        hDienst = OpenServiceA(hSCManager, InternalName(*row).c_str(), SERVICE_START);
        // A refused request (already running, disabled, ...) is reported like a failed open.
        if (!hDienst || !StartServiceA(hDienst, 0, nullptr))
            Application->MessageBox(text::kNichtGestartet, text::kFehler, MB_OK);
    } catch (...) {
        CloseDienst();
        throw;
    }
    CloseDienst();
}
