#pragma once
// The index at the end of an AVI file (idx1) tells the reader where each stream's chunks lie. A
// damaged one sends the reader past the end of the file after a few packets; such a file is
// read in order through a view that ends before the index.
#include <cstdint>

struct TUnicodeFile;

// Where the idx1 chunk of an AVI file starts when that index cannot be trusted: an entry lies
// beyond the data the movi list holds, or steps back within its stream. -1 for any other file
// (not an AVI, no idx1, or an index that holds together).
int64_t UntrustedAviIndexStart(TUnicodeFile& file);
