// A plug-in's executable loaded into our host with dlopen: the one way every format opens code.
// A loaded executable stays mapped for the process, as in many hosts: the platform layers inside
// a plug-in keep a few objects for the life of the process.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vthost
{

// Far beyond what real plug-ins have; a count past these is a broken plug-in, whatever its format.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParameters = 1 << 16;
constexpr int32_t kMaxPrograms = 1 << 16;

// Texts: what we take from a plug-in, and room beyond it so that an overlong text lands in our
// buffer, where it is cut, rather than past it.
constexpr size_t kTextLimit = 256;
constexpr size_t kTextRoom = 4096;

// A text a plug-in gave: no more than room bytes of it are read, up to its terminator, and null is
// empty. One of kTextLimit bytes or more is cut to fewer, between characters, and reported on
// standard error as what who wrote.
std::string PluginText(const char* psz, size_t room, const std::string& who, const std::string& what);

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
    // A function the module itself defines; null for a name that only a library it links defines
    // (an entry called "abort" must never reach the C library's) and for a name of data, which
    // would crash when called.
    void* OwnFunction(const char* pszName) const;
    const std::string& Path() const { return m_path; }

protected:
    CModule() = default;
    bool Open(const std::string& executable, Scope scope, std::string* pError);

private:
    void* m_hLibrary = nullptr;
    std::string m_path;
};

// True when the file begins as every ELF file does; what does not is no plug-in's executable.
bool IsElfFile(const std::string& path);

// The images loaded into this process (our program, a plug-in's executable, a module a plug-in
// loaded, a library), by their paths with links resolved.
std::vector<std::string> LoadedImages();
// True when the file is one of them.
bool IsLoadedImage(const struct stat& file);

// The bundle folders a file lies in, the nearest first: each folder above it that holds
// Contents/Info.plist, with the file inside that Contents folder (its executable, its Frameworks,
// a bundle inside it). The paths are the file's, cut; a file in no bundle gives none.
std::vector<std::string> EnclosingBundles(const std::string& file);

// An exception a plug-in lets out of a call leaves it in a state no host can know, so nothing more
// of it may run: the message names who threw in which call, and vthost ends with status 1.
[[noreturn]] void PluginThrew(const std::string& who, const char* pszCall, const char* pszDetail, const char* pszWhat);

// Runs f, a call into the plug-in's code that who names; pszDetail, when given, says more of
// the call (the request a dispatcher was sent).
template <class F>
decltype(auto) PluginCall(const std::string& who, const char* pszCall, const char* pszDetail, F&& f)
{
    try
    {
        return f();
    }
    catch (const std::exception& e)
    {
        PluginThrew(who, pszCall, pszDetail, e.what());
    }
    catch (...)
    {
        PluginThrew(who, pszCall, pszDetail, nullptr);
    }
}

template <class F>
decltype(auto) PluginCall(const std::string& who, const char* pszCall, F&& f)
{
    return PluginCall(who, pszCall, nullptr, std::forward<F>(f));
}

}
