// An output file that never damages what was there: written in full to a temporary file beside
// its destination and renamed over it only when complete. Until then the destination is left as
// it was; a failure, the destructor and (once CatchInterruptions ran) SIGINT, SIGTERM and SIGHUP
// remove the temporary file.
#pragma once

#include <string>

namespace vthost
{

class COutputFile
{
public:
    COutputFile() = default;
    ~COutputFile() { Discard(); }
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Creates the temporary file in the destination's folder; a destination that is a symbolic
    // link is written through to the file it names. False with a message.
    bool Create(const std::string& destination, std::string* pError);
    // The temporary file, open for reading and writing.
    int Descriptor() const { return m_fd; }
    // Flushes and closes the temporary file and renames it over the destination, which keeps its
    // permissions. False with a message, the temporary file removed.
    bool Commit(std::string* pError);
    // Removes the temporary file.
    void Discard();

private:
    std::string m_destination;
    std::string m_folder;
    std::string m_temporary;
    int m_fd = -1;
    int m_slot = -1;
    bool m_bKeepMode = false;
    unsigned m_mode = 0;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of outputs not yet complete before
// they end the program, and makes a file size limit fail a write rather than end the program.
void CatchInterruptions();

}
