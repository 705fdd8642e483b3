// The service list: all Win32 services enumerated batch by batch, each batch output as rows
// of the list or, while saving, as lines of the listing file.
#include "dienste.h"
#include "messages.h"

#include "status_text.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace {

void ShowErrorNumber(DWORD code) {
    Application->MessageBox(std::to_string(code), text::kFehler, MB_OK);
}

} // namespace

void TfrmDienste::DiensteAuflisten() {
    hSCManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!hSCManager) {
        Application->MessageBox(text::kZugriffVerweigert, text::kFehler, MB_OK);
        Application->Terminate();
        return;
    }
    for (;;) {
        const DWORD position = ResumeHandle;
        const BOOL lastBatch = EnumServicesStatusA(hSCManager, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                   DienstListe, sizeof(DienstListe),
                                                   &BenoetigteBytes, &AnzahlDienste, &ResumeHandle);
        if (!lastBatch) {
            Fehlercode = GetLastError();
            // Some managers answer "more data" without moving on, or move back; asking
            // again would repeat batches for ever.
            if (Fehlercode != ERROR_MORE_DATA || ResumeHandle <= position) {
                ShowErrorNumber(Fehlercode);
                return;
            }
        }
        if (!BatchIsSound()) {
            ShowErrorNumber(ERROR_INVALID_DATA);
            return;
        }
        DiensteAusgeben();
        if (lastBatch)
            return;
    }
}

bool TfrmDienste::BatchIsSound() const {
    if (AnzahlDienste > std::size(DienstListe))
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(DienstListe);
    const auto end = begin + sizeof(DienstListe);
    const auto names = begin + AnzahlDienste * sizeof(ENUM_SERVICE_STATUSA);
    const auto isNameInBuffer = [names, end](const char* name) {
        const auto at = reinterpret_cast<std::uintptr_t>(name);
        return name && at >= names && at < end && std::memchr(name, 0, end - at) != nullptr;
    };
    for (DWORD i = 0; i < AnzahlDienste; ++i)
        if (!isNameInBuffer(DienstListe[i].lpServiceName) ||
            !isNameInBuffer(DienstListe[i].lpDisplayName))
            return false;
    return true;
}

void TfrmDienste::DiensteAusgeben() {
    if (Dateimodus) {
        WriteListing();
        return;
    }
    for (DWORD i = 0; i < AnzahlDienste; ++i) {
        const ENUM_SERVICE_STATUSA& dienst = DienstListe[i];
        Eintrag = LstDienste->Items->Add();
        Eintrag->SetCaption(dienst.lpDisplayName);
        Eintrag->SubItems()->Add(dienst.lpServiceName);
        // The status read at start-up stays on purpose: no command refreshes the row.
        Eintrag->SubItems()->Add(StatusText(dienst.ServiceStatus.dwCurrentState));
    }
}
