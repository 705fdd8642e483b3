// The save button: writes the listing to c:\dienste.txt.
#include "dienste.h"
#include "messages.h"

namespace {

// Dateimodus and Datei are cleared however the save ends, an exception included.
class FileMode {
public:
    FileMode(TfrmDienste& form, ReplacementFile& file) : form_(form) {
        form_.Dateimodus = true;
        form_.Datei = &file;
    }
    ~FileMode() {
        form_.Datei = nullptr;
        form_.Dateimodus = false;
    }
    FileMode(const FileMode&) = delete;
    FileMode& operator=(const FileMode&) = delete;

private:
    TfrmDienste& form_;
};

} // namespace

// The new listing replaces c:\dienste.txt only when it is whole (ReplacementFile): a save
// that fails leaves the earlier file as it was, and says so.
void TfrmDienste::cmdSpeichernClick(TObject* /*Sender*/) {
    bool written = false;
    {
        ReplacementFile file(text::kDateiname);
        if (file.Created()) {
            {
                const FileMode fileMode(*this, file);
                DiensteAusgeben();
            }
            written = file.Commit();
        }
    }
    if (!written)
        Application->MessageBox(text::kDateiNichtGeschrieben, text::kFehler, MB_OK);
}
