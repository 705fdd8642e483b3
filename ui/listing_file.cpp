// The listing file c:\dienste.txt: the rows of the list as fixed-width lines.
#include "dienste.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines are put together in a block that is written whenever it fills: a formatted write
// per line costs more than the rest of the save.
class ListingWriter {
public:
    explicit ListingWriter(ReplacementFile& file) : file_(file) { block_.resize(kBlock); }
    ~ListingWriter() { Flush(); }
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    // Appends `text` left-aligned in a field of at least `width` bytes, as "%-*s" would.
    void Field(const std::string& text, size_t width) {
        Put(text.data(), text.size());
        if (text.size() < width) {
            Reserve(width - text.size());
            std::memset(block_.data() + used_, ' ', width - text.size());
            used_ += width - text.size();
        }
    }
    void Put(const char* bytes, size_t count) {
        Reserve(count);
        std::memcpy(block_.data() + used_, bytes, count);
        used_ += count;
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    void Reserve(size_t count) {
        if (used_ + count <= block_.size())
            return;
        Flush();
        if (count > block_.size())
            block_.resize(count);
    }
    void Flush() {
        if (used_ > 0)
            file_.Write(block_.data(), used_);
        used_ = 0;
    }

    ReplacementFile& file_;
    std::vector<char> block_;
    size_t used_ = 0;
};

} // namespace

// The file lists the rows of the list, so that it holds every service of every batch. Each
// line is laid out as "%-75s%-40s%-10s" with CR LF, the same bytes in every build.
void TfrmDienste::WriteListing() {
    static const std::string none;
    const TListItems& rows = *LstDienste->Items;
    ListingWriter writer(*Datei);
    for (int i = 0; i < rows.Count(); ++i) {
        const TListItem& row = *rows[i];
        const TSubItems& cells = *row.SubItems();
        writer.Field(row.Caption(), 75);
        writer.Field(cells.Count() > 0 ? cells[0] : none, 40);
        writer.Field(cells.Count() > 1 ? cells[1] : none, 10);
        writer.Put("\r\n", 2);
    }
}
