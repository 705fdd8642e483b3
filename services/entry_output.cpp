// Output of the enumerated services: list rows, or lines of the listing file.
#include "../ui/dienste.h"
#include "status_text.h"

#include <string>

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

namespace {

// Appends `text` left-aligned in a field of at least `width` bytes, as "%-*s" would.
void AppendField(std::string& line, const std::string& text, size_t width) {
    line += text;
    if (text.size() < width)
        line.append(width - text.size(), ' ');
}

} // namespace

// The file lists the rows of the list, so that it holds every service of every batch. Each
// line is laid out as "%-75s%-40s%-10s" with CR LF, the same bytes in every build; the lines
// are put together here and written at once, since a formatted write per line costs more
// than the rest of the save.
void TfrmDienste::WriteListing() {
    const TListItems& rows = *LstDienste->Items;
    std::string listing;
    listing.reserve(static_cast<size_t>(rows.Count()) * 127);
    for (int i = 0; i < rows.Count(); ++i) {
        const TListItem& row = *rows[i];
        const TSubItems& cells = *row.SubItems();
        AppendField(listing, row.Caption(), 75);
        AppendField(listing, cells.Count() > 0 ? cells[0] : std::string(), 40);
        AppendField(listing, cells.Count() > 1 ? cells[1] : std::string(), 10);
        listing += "\r\n";
    }
    if (!listing.empty())
        std::fwrite(listing.data(), 1, listing.size(), Datei);
}
