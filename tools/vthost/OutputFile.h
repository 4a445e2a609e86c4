// An output file that never damages what was there: written in full to a temporary file in its
// destination's folder and given the destination's name only when complete. On Linux the temporary
// file has no name until then (O_TMPFILE), so nothing is left behind whatever ends the program;
// where the file system refuses that, it is a hidden named file ".<name>.vthost-XXXXXXXX" that a
// failure, the destructor, an exit and (once CatchInterruptions ran) every signal that ends the
// program remove, and that a later output of the same name removes when the program that made it
// has ended.
#pragma once

#include <sys/stat.h>

#include <functional>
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

    // Checks that the destination can be replaced and makes the temporary file. A destination that
    // is a symbolic link is written through to the file it names, also when that file does not exist
    // yet; a loop of links is refused, and so are a folder, what is no regular file, a file that is
    // not writable, one that is immutable or that a sticky folder keeps for its owner. False with a
    // message. warning hears of temporary files removed that earlier runs left behind.
    bool Create(const std::string& destination, std::string* pError,
                const std::function<void(const std::string&)>& warning = {});
    // False with what is wrong when the name can be no output's: an empty one, or "-", which would
    // be standard output for many programs but is a file name to Create.
    static bool CheckName(const std::string& destination, std::string* pFault);
    // The temporary file, open for reading and writing.
    int Descriptor() const { return m_fd; }
    // The file the output replaces: the destination with its links followed.
    const std::string& Destination() const { return m_destination; }
    // True when the destination is this existing file.
    bool Is(const struct stat& file) const;
    // True when both outputs would replace the same file.
    bool SameDestination(const COutputFile& other) const;

    // The hosted plug-in's executable: no file of the bundles it lies in is written over, however the
    // plug-in was named.
    void Protect(const std::string& executable) { m_protected = executable; }
    // False with a message when the destination is a program file vthost is running: a file mapped
    // into the process (its own program, a plug-in's executable, a library either loaded, a file a
    // plug-in mapped), or one inside a bundle the process hosts or whose files it has loaded or
    // mapped (the hosted bundle, the central module, the services and Frameworks they load).
    // Commit checks again.
    bool CheckProgramFiles(std::string* pError) const;

    // Flushes the temporary file and gives it the destination's name, keeping the old file's
    // permissions and, where the process may, its owner. False with a message, the temporary file
    // removed. Once it succeeded, signals are held for the rest of the program and an exit cannot
    // fail it: nothing after the output took its name changes how the program ends.
    bool Commit(std::string* pError);
    // Both or neither: both are checked and flushed before either takes its name, and when the
    // second cannot, the first destination gets back what it held.
    static bool CommitBoth(COutputFile& first, COutputFile& second, std::string* pError);
    // Removes the temporary file.
    void Discard();

private:
    // These answer what is wrong, or nothing.
    std::string Resolve(const std::string& destination);
    std::string ReplaceFault() const;
    std::string MakeTemporary();
    bool Finish(std::string* pError);
    bool Place(bool bKeepOld, std::string* pError);
    bool PutBack();
    void DropOld();
    std::string TemporaryPrefix() const;
    std::string TemporaryName() const;
    bool LinkUnnamed(const std::string& name) const;
    bool NameTemporary(std::string* pError);
    void RemoveLeftovers(const std::function<void(const std::string&)>& warning) const;
    void Close();

    std::string m_name;         // as the caller gave it, printable, for messages
    std::string m_destination;  // the folder made canonical, and the leaf
    std::string m_folder;
    std::string m_leaf;
    std::string m_protected;
    int m_dirfd = -1;
    struct stat m_folderStat = {};
    int m_fd = -1;
    // The temporary file's name in the folder: from the start where it cannot be unnamed, else once
    // it is linked; after Place(true), the old file's.
    std::string m_temporary;
    // Where an old file that could not be put back stays.
    std::string m_oldKeptAt;
    bool m_bUnnamed = false;
    int m_slot = -1;
    bool m_bExisted = false;
    struct stat m_old = {};
    // What Place did, for PutBack.
    enum class Placed
    {
        kNothing,
        kNew,        // the destination did not exist: it is ours now
        kExchanged,  // the old file and ours swapped names: the old one is at m_temporary
        kBackedUp,   // the old file has a second name, m_temporary
        kReplaced,   // the old file is gone
    } m_placed = Placed::kNothing;
};

// Why a path cannot be reached when it is relative and the working folder was removed; empty
// otherwise.
std::string WorkingFolderFault(const std::string& path);

// Makes every signal that ends the program (but those ignored at start, which stay ignored) remove
// the named temporary files of outputs not yet complete before it ends the program. A file size
// limit fails a write rather than ending the program. A crash, an exit or an exception nobody caught
// while a CWork is under way ends the program with status 1 and the work's message.
void CatchInterruptions();

// Work under way, the plug-in's code among it: should the program end before it is done (a plug-in
// that crashes or calls exit, an exception nobody caught), it ends with status 1 and says what is
// left undone.
class CWork
{
public:
    // undone: what an untimely end leaves undone, as "OUT is not written".
    explicit CWork(const std::string& undone);
    ~CWork();
    CWork(const CWork&) = delete;
    CWork& operator=(const CWork&) = delete;
};

}
