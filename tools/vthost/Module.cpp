/*
 * Checks a plug-in's executable before dlopen sees it, so that a file that is not regular, not
 * ELF, or whose 64-bit program headers reach past its end is refused with a message instead of
 * faulting once mapped. CModule then loads it with every symbol bound at once and keeps it mapped.
 * OwnFunction accepts a symbol only if the module's own link map defines it and the symbol is a
 * function. The free functions cut plug-in texts at character boundaries, report a plug-in's
 * exception and exit, list the images loaded into the process, and find the bundles enclosing a
 * path.
 */
#include "tools/vthost/Module.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/vtbase.h"

namespace vthost
{

namespace
{

// Why an ELF file cannot be mapped whole: the loader maps each segment's file range, and a range
// past the end of the file faults (SIGBUS) once it is touched. Empty when it can, and for an ELF
// file of another class or byte order, which dlopen refuses with its own message.
std::string ImageFault(int fd, off_t size)
{
    // Only a 64-bit header in the host's byte order is checked; anything else returns empty and is
    // left to dlopen.
    Elf64_Ehdr header;
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return std::string();
    const uint64_t fileSize = static_cast<uint64_t>(size);
    const auto cut = [&](uint64_t end) {
        return "it is cut short: it holds " + std::to_string(fileSize) + " bytes, but its program headers reach byte " +
               std::to_string(end);
    };
    // Example: e_phoff 64 with 3 entries of 56 bytes gives tableEnd 232, so a 200-byte file is
    // reported as reaching byte 232.
    const uint64_t tableEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phoff > fileSize || tableEnd > fileSize)
        return cut(tableEnd);
    for (uint16_t i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr ph;
        if (pread(fd, &ph, sizeof ph, static_cast<off_t>(header.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph))
            return cut(tableEnd);
        // p_offset is checked first so that fileSize - p_offset cannot wrap, and the subtraction
        // avoids overflowing p_offset + p_filesz.
        if (ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset)
            return cut(ph.p_offset + ph.p_filesz);
    }
    return std::string();
}

// Why the executable cannot be loaded before dlopen sees it; empty when it can. Only a regular
// file is opened (a FIFO would block, a device is no program), without blocking.
std::string FileFault(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A file that cannot be opened is not reported here; dlopen then fails with its own reason.
    if (fd < 0)
        return std::string();
    struct stat st;
    std::string fault;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fault = "it is no regular file";
    else if (!IsElfFile(path))
        fault = "it is no program: a plug-in's executable is an ELF shared library";
    else
        fault = ImageFault(fd, st.st_size);
    close(fd);
    return fault;
}

}

bool IsElfFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    unsigned char magic[SELFMAG] = {};
    const bool bElf = fd >= 0 && read(fd, magic, sizeof magic) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
    if (fd >= 0)
        close(fd);
    return bElf;
}

std::shared_ptr<CModule> CModule::Load(const std::string& executable, Scope scope, std::string* pError)
{
    std::shared_ptr<CModule> pModule(new CModule);
    if (!pModule->Open(executable, scope, pError))
        return nullptr;
    return pModule;
}

bool CModule::Open(const std::string& executable, Scope scope, std::string* pError)
{
    // A name without a slash would be looked for along the library path, not here.
    const std::string path = executable.find('/') == std::string::npos ? "./" + executable : executable;
    const std::string fault = FileFault(path);
    if (!fault.empty())
    {
        *pError = "cannot load " + VTPrintable(executable) + ": " + fault;
        return false;
    }
    // RTLD_NOW makes an unresolved symbol fail the load here rather than at its first call;
    // RTLD_NODELETE keeps the image mapped after dlclose.
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | scope);
    if (!m_hLibrary)
    {
        const char* pszError = dlerror();
        *pError = "cannot load " + VTPrintable(executable) + ": " + (pszError ? VTPrintable(pszError) : "unknown error");
        return false;
    }
    // The name is kept as given, not with the "./" added for dlopen.
    m_path = executable;
    return true;
}

CModule::~CModule()
{
    if (m_hLibrary)
        dlclose(m_hLibrary);
}

void* CModule::OwnFunction(const char* pszName) const
{
    void* p = dlsym(m_hLibrary, pszName);
    link_map* pOwn = nullptr;
    // The module's own link map is what the defining object found by dladdr1 must match.
    if (!p || dlinfo(m_hLibrary, RTLD_DI_LINKMAP, &pOwn) != 0)
        return nullptr;
    Dl_info info;
    void* pDefiner = nullptr;
    if (!dladdr1(p, &info, &pDefiner, RTLD_DL_LINKMAP) || pDefiner != pOwn)
        return nullptr;
    void* pEntry = nullptr;
    // dli_saddr must equal p, so the address must be the start of a symbol, not a point inside
    // one.
    if (!dladdr1(p, &info, &pEntry, RTLD_DL_SYMENT) || !pEntry || info.dli_saddr != p)
        return nullptr;
    const auto* pSymbol = static_cast<const ElfW(Sym)*>(pEntry);
    const unsigned type = ELF64_ST_TYPE(pSymbol->st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC ? p : nullptr;
}

std::string PluginText(const char* psz, size_t room, const std::string& who, const std::string& what)
{
    if (!psz)
        return std::string();
    // strnlen stops at room, so a text without a terminator is never read past room bytes.
    size_t n = strnlen(psz, room);
    if (n >= kTextLimit)
    {
        std::fprintf(stderr, "vthost: %s wrote %s bytes as its %s; only %zu are taken\n", VTPrintable(who).c_str(),
                     n < room ? std::to_string(n).c_str() : (std::to_string(room) + " or more").c_str(), what.c_str(),
                     kTextLimit - 1);
        // Cut at the start of a character, never inside one.
        n = kTextLimit - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Example: with a 3-byte character
        // at bytes 254 to 256, n steps back from 255 to 254, and 254 bytes are kept.
        while (n > 0 && (static_cast<unsigned char>(psz[n]) & 0xC0) == 0x80)
            --n;
    }
    return std::string(psz, n);
}

[[noreturn]] void PluginThrew(const std::string& who, const char* pszCall, const char* pszDetail, const char* pszWhat)
{
    // Standard output is flushed first so that what was printed before the exception comes out
    // before the message.
    std::fflush(stdout);
    std::fprintf(stderr, "vthost: %s threw an exception%s in %s%s%s%s%s\n", VTPrintable(who).c_str(),
                 pszWhat ? "" : " that is no std::exception", pszCall, pszDetail ? " (" : "", pszDetail ? pszDetail : "",
                 pszDetail ? ")" : "", pszWhat ? (": " + VTPrintable(pszWhat)).c_str() : "");
    std::exit(1);
}

namespace
{

bool SameFile(const char* pszPath, const struct stat& file)
{
    struct stat st;
    // Device and inode match a file under any path; a null or empty path matches nothing.
    return pszPath && *pszPath && stat(pszPath, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

}

std::vector<std::string> LoadedImages()
{
    std::vector<std::string> images;
    char szSelf[PATH_MAX];
    if (realpath("/proc/self/exe", szSelf))
        images.emplace_back(szSelf);
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData) {
            char szPath[PATH_MAX];
            // The main program's entry has an empty name, which is why it is added through
            // /proc/self/exe. Returning 0 continues the walk.
            if (pInfo->dlpi_name && *pInfo->dlpi_name && realpath(pInfo->dlpi_name, szPath))
                static_cast<std::vector<std::string>*>(pData)->emplace_back(szPath);
            return 0;
        },
        &images);
    return images;
}

bool IsLoadedImage(const struct stat& file)
{
    for (const std::string& image : LoadedImages())
        if (SameFile(image.c_str(), file))
            return true;
    return false;
}

std::vector<std::string> EnclosingBundles(const std::string& file)
{
    std::vector<std::string> bundles;
    // Each search restarts before the last match, so the nearest bundle comes first. Example:
    // "/a/X.vst3/Contents/B.bundle/Contents/x.so" gives "/a/X.vst3/Contents/B.bundle", then
    // "/a/X.vst3".
    for (size_t at = file.rfind("/Contents/"); at != std::string::npos && at > 0; at = file.rfind("/Contents/", at - 1))
    {
        const std::string folder = file.substr(0, at);
        struct stat st;
        // A folder counts only if its Contents holds a regular Info.plist file.
        if (stat((folder + "/Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bundles.push_back(folder);
    }
    return bundles;
}

}
