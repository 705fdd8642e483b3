// The save button: writes the listing to c:\dienste.txt.
#include "dienste.h"
#include "messages.h"

void TfrmDienste::cmdSpeichernClick(TObject* /*Sender*/) {
    Dateimodus = true;
    // Binary mode: the lines carry their own CR LF.
    Datei = std::fopen(text::kDateiname, "wb");
    bool written = false;
    if (Datei) {
        DiensteAusgeben();
        const bool writeFailed = std::ferror(Datei) != 0;
        const bool closeFailed = std::fclose(Datei) != 0;
        Datei = nullptr;
        written = !writeFailed && !closeFailed;
    }
    Dateimodus = false;
    if (!written)
        Application->MessageBox(text::kDateiNichtGeschrieben, text::kFehler, MB_OK);
}
