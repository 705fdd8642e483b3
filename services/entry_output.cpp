// Output of the enumerated services: list rows, or lines of the listing file.
#include "../ui/dienste.h"
#include "status_text.h"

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
        Eintrag->SubItems()->Add(StatusText(dienst.ServiceStatus.dwCurrentState));
    }
}

// The file lists the rows of the list, so that it holds every service of every batch.
// Line ends are written as CR LF by the format itself, the same bytes in every build.
void TfrmDienste::WriteListing() {
    const TListItems& rows = *LstDienste->Items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TListItem& row = *rows[i];
        const TSubItems& cells = *row.SubItems();
        const char* internalName = cells.Count() > 0 ? cells[0].c_str() : "";
        const char* status = cells.Count() > 1 ? cells[1].c_str() : "";
        std::fprintf(Datei, "%-75s%-40s%-10s\r\n", row.Caption().c_str(), internalName, status);
    }
}
