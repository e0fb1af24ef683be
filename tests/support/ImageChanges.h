#pragma once
// What a person or a build does to a packet file while it is being sent, one
// row each: whether the row writes (Windows keeps writers out of a file being
// sent, so there the row cannot be made) and whether what it leaves is
// another image than the one opened.

#include <string>
#include <vector>

struct SImageChange
{
    const char* pszName;
    void (*pChange)(const std::string& strPath);
    bool bWrites;  // needs a writer's way into the file
    bool bChanges; // the bytes at the name are no longer the image opened
};

// Overwritten in place (its first MiB and its tail), appended to, truncated to
// half, renamed over, chmod to its own mode, its access time set.
const std::vector<SImageChange>& ImageChanges();

// Makes the change, then makes sure the file's stamp moved: a change within
// the times' granularity would look like none, and a row is about a change
// that can be seen. False when it never moved.
bool MakeImageChange(const SImageChange& change, const std::string& strPath);

void PrintTo(const SImageChange& row, std::ostream* pOut);
