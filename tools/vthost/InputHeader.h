// What an audio file's header declares, read from the file itself. libsndfile counts the frames a
// file holds and takes a file cut short for a whole shorter one; the header says how long it was
// meant to be.
#pragma once

#include <cstdint>
#include <string>

namespace vthost
{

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
    // A WAV or RF64 whose size a streaming writer left 0, with audio after it: libsndfile reads none
    // of it. Written at sizeAt (from the audio file's start), sizeToEnd makes the size what follows.
    uint64_t sizeAt = 0;
    std::string sizeToEnd;
    // What declares the length, for messages ("its 'data' chunk").
    std::string source;
};

// Reads the header of the file open at fd whose audio file starts at offset start (pread: the
// descriptor's position does not move): of the libsndfile major format given, or, given 0, of the
// format its first bytes name. Headers of no format known here declare nothing.
CDeclared ReadDeclared(int fd, uint64_t start, int majorFormat);

// How the file falls short of what its header declares, given the frames libsndfile found in it;
// empty when it holds all of it (more is whole too).
std::string ShortOfDeclared(const CDeclared& declared, uint64_t framesFound);

// How the header was left unfinished, as a writer that cannot go back to it leaves it: written again
// further on, or declaring no audio where audio follows it. framesFound is what libsndfile found.
// Empty when it was finished.
std::string UnfinishedHeader(const CDeclared& declared, uint64_t framesFound);

}
