#include "Platform/Dyld/dyld.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct ImageInfo
{
    const mach_header* pHeader = nullptr;
    std::string name;
};

// The header lies at the start of the segment that maps file offset 0.
const mach_header* HeaderOf(const dl_phdr_info* pInfo)
{
    for (ElfW(Half) i = 0; i < pInfo->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& rPhdr = pInfo->dlpi_phdr[i];
        if (rPhdr.p_type == PT_LOAD && rPhdr.p_offset == 0)
            return reinterpret_cast<const mach_header*>(pInfo->dlpi_addr + rPhdr.p_vaddr);
    }
    return nullptr;
}

std::vector<ImageInfo> ListImages()
{
    std::vector<ImageInfo> images;
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData) {
            static_cast<std::vector<ImageInfo>*>(pData)->push_back({HeaderOf(pInfo), pInfo->dlpi_name});
            return 0;
        },
        &images);
    return images;
}

// "/a/./b//c/../d" -> "/a/b/d"; the path is already absolute.
std::string Normalise(const std::string& path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size())
    {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        pos = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

std::string AbsoluteName(uint32_t index, const std::string& name)
{
    if (index == 0 && name.empty())
    {
        char szExe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
        return n > 0 ? std::string(szExe, static_cast<size_t>(n)) : std::string();
    }
    // Names that are no file here (the kernel's vdso) stay as they are.
    if (name.empty() || name[0] == '/' || access(name.c_str(), F_OK) != 0)
        return name.empty() || name[0] != '/' ? name : Normalise(name);
    char szCwd[PATH_MAX];
    if (!getcwd(szCwd, sizeof(szCwd)))
        return name;
    return Normalise(std::string(szCwd) + "/" + name);
}

// Absolute names by image, kept from the first time an image is seen; strings are never moved.
// Static destructors that run after the cache's own (at exit or unload) must not reach it.
std::atomic<bool> s_bCacheGone{false};

class CNameCache
{
public:
    ~CNameCache() { s_bCacheGone = true; }

    const char* Name(uint32_t index)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<ImageInfo> images = ListImages();
        const char* pszFound = nullptr;
        for (uint32_t i = 0; i < images.size(); ++i)
        {
            auto key = std::make_pair(images[i].pHeader, images[i].name);
            auto it = m_Names.find(key);
            if (it == m_Names.end())
                it = m_Names.emplace(key, AbsoluteName(i, images[i].name)).first;
            if (i == index)
                pszFound = it->second.c_str();
        }
        return pszFound;
    }

private:
    std::mutex m_Mutex;
    std::map<std::pair<const mach_header*, std::string>, std::string> m_Names;
};

CNameCache& Cache()
{
    static CNameCache s_Cache;
    return s_Cache;
}

// Seen while this module loads, so relative names resolve against the directory of that moment.
const bool s_bPrimed = (Cache().Name(0), true);

}

uint32_t _dyld_image_count()
{
    return static_cast<uint32_t>(ListImages().size());
}

const mach_header* _dyld_get_image_header(uint32_t image_index)
{
    std::vector<ImageInfo> images = ListImages();
    return image_index < images.size() ? images[image_index].pHeader : nullptr;
}

const char* _dyld_get_image_name(uint32_t image_index)
{
    if (s_bCacheGone)
        return nullptr;
    return Cache().Name(image_index);
}

const char* VTDyldImageNameOf(const mach_header* pHeader)
{
    // An image whose header could not be found has a null one; it is nobody's own.
    if (!pHeader)
        return nullptr;
    const uint32_t count = _dyld_image_count();
    for (uint32_t i = 1; i < count; ++i)
        if (_dyld_get_image_header(i) == pHeader)
            return _dyld_get_image_name(i);
    return nullptr;
}
