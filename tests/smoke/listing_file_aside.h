// c:\dienste.txt is whoever's file it is: the smoke test keeps one that is there aside while
// the program writes its own, and puts it back afterwards.
#pragma once

class ListingFileAside {
public:
    // Puts back a file that an interrupted earlier run left aside, then keeps the present
    // one aside. Throws Failure when it cannot be moved.
    ListingFileAside();
    // Removes the file the program wrote and puts the kept one back, whatever happened.
    ~ListingFileAside();
    ListingFileAside(const ListingFileAside&) = delete;
    ListingFileAside& operator=(const ListingFileAside&) = delete;

    static constexpr char kPath[] = "c:\\dienste.txt";
    static constexpr char kAside[] = "c:\\dienste.txt.kept-by-smoke-test";

private:
    bool kept_ = false;
};
