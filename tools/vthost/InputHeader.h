// What an audio file's header declares, read from the file itself. libsndfile counts the frames a
// file holds and takes a file cut short for a whole shorter one; the header says how long it was
// meant to be.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vthost
{

// Bytes, then size bytes of the file from from (offsets from the audio file's start). Where channels
// is more than 1, those bytes hold each channel whole, one after the other, and are written
// interleaved, in samples of width bytes.
struct CPiece
{
    std::string bytes;
    uint64_t from = 0, size = 0;
    uint32_t channels = 1, width = 1;
};

struct CDeclared
{
    // The frames the header declares; 0 where it declares none or a streaming writer's "unknown".
    uint64_t frames = 0;
    // The byte (from the file's start) where the header puts the end of the audio; 0 where it
    // declares none.
    uint64_t audioEnd = 0;
    // The file's size from its start.
    uint64_t fileSize = 0;
    // The sample rate the header declares, where it is read here; -1 elsewhere.
    int64_t rate = -1;
    // A stream that ends without the mark of its end (Ogg's last page).
    bool bEndless = false;
    // Where the header's first bytes come again further on, 0 where they do not: a writer that could
    // not go back to its header (one writing to a pipe) wrote it anew where it was.
    uint64_t headerAgain = 0;
    // Where libsndfile would read the file otherwise than its header says, or not at all, the file
    // as it reads it the header's way, in pieces (see WriteMended); empty where it reads it so.
    std::vector<CPiece> mended;
    // What declares the length, for messages ("its 'data' chunk").
    std::string source;
};

// Reads the header of the file open at fd whose audio file starts at offset start (pread: the
// descriptor's position does not move): of the format libsndfile read it as (pRead, what it found),
// or, where it could not open it (nullptr), of the format its first bytes name. Headers of no format
// known here declare nothing.
CDeclared ReadDeclared(int fd, uint64_t start, const SF_INFO* pRead);

// Writes the pieces of the file open at fd (its audio file starting at start) to the descriptor to,
// where it is. False with errno where a write fails.
bool WriteMended(int fd, uint64_t start, const std::vector<CPiece>& pieces, int to);

// Where the pieces only put bytes over as many of the file's own, each in its place (a size written
// anew), writes those bytes into fd, which holds the file from its start and is vthost's own copy;
// false where the pieces do more (they are then written to a new copy), or with errno where a
// write fails (*pbWriteFailed set).
bool WriteMendedInPlace(int fd, const std::vector<CPiece>& pieces, bool* pbWriteFailed);

// How the file falls short of what its header declares, given the frames libsndfile found in it;
// empty when it holds all of it (more is whole too).
std::string ShortOfDeclared(const CDeclared& declared, uint64_t framesFound);

// How the header was left unfinished, as a writer that cannot go back to it leaves it: written again
// further on, or declaring no audio where audio follows it. framesFound is what libsndfile found.
// Empty when it was finished.
std::string UnfinishedHeader(const CDeclared& declared, uint64_t framesFound);

}
