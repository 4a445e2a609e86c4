// A plug-in's executable loaded into our host with dlopen: the one way every format opens code.
// A loaded executable stays mapped for the process, as in many hosts: the platform layers inside
// a plug-in keep a few objects for the life of the process.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace vthost
{

class CModule
{
public:
    enum Scope
    {
        kLocal = RTLD_LOCAL,
        kGlobal = RTLD_GLOBAL,
    };
    static std::shared_ptr<CModule> Load(const std::string& executable, Scope scope, std::string* pError);
    virtual ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // A name as the module sees it: its own or one of the libraries it links.
    void* Symbol(const char* pszName) const { return dlsym(m_hLibrary, pszName); }
    // A name the module itself defines; null for one that only a library it links defines
    // (an entry called "abort" must never reach the C library's).
    void* OwnSymbol(const char* pszName) const;
    const std::string& Path() const { return m_path; }

protected:
    CModule() = default;
    bool Open(const std::string& executable, Scope scope, std::string* pError);

private:
    void* m_hLibrary = nullptr;
    std::string m_path;
};

// True when the file is one of the images loaded into this process (our program, a plug-in's
// executable, a module a plug-in loaded, a library).
bool IsLoadedImage(const struct stat& file);

}
