#include "tools/vthost/Module.h"

#include <link.h>

namespace vthost
{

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
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | scope);
    if (!m_hLibrary)
    {
        const char* pszError = dlerror();
        *pError = "cannot load " + executable + ": " + (pszError ? pszError : "unknown error");
        return false;
    }
    m_path = executable;
    return true;
}

CModule::~CModule()
{
    if (m_hLibrary)
        dlclose(m_hLibrary);
}

void* CModule::OwnSymbol(const char* pszName) const
{
    void* p = dlsym(m_hLibrary, pszName);
    link_map* pOwn = nullptr;
    if (!p || dlinfo(m_hLibrary, RTLD_DI_LINKMAP, &pOwn) != 0)
        return nullptr;
    Dl_info info;
    void* pDefiner = nullptr;
    if (!dladdr1(p, &info, &pDefiner, RTLD_DL_LINKMAP))
        return nullptr;
    return pDefiner == pOwn ? p : nullptr;
}

namespace
{

bool SameFile(const char* pszPath, const struct stat& file)
{
    struct stat st;
    return pszPath && *pszPath && stat(pszPath, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

}

bool IsLoadedImage(const struct stat& file)
{
    if (SameFile("/proc/self/exe", file))
        return true;
    struct Search
    {
        const struct stat* pFile;
        bool bFound;
    } search = {&file, false};
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData) {
            Search* p = static_cast<Search*>(pData);
            p->bFound = SameFile(pInfo->dlpi_name, *p->pFile);
            return p->bFound ? 1 : 0;
        },
        &search);
    return search.bFound;
}

}
