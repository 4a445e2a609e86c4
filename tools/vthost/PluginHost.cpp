#include "tools/vthost/PluginHost.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/vthost/AuHost.h"
#include "tools/vthost/VstHost.h"

namespace vthost
{

namespace
{

namespace fs = std::filesystem;

bool IsElement(const xmlNode* p, const char* pszName)
{
    return p && p->type == XML_ELEMENT_NODE && xmlStrcmp(p->name, BAD_CAST pszName) == 0;
}

const xmlNode* NextElement(const xmlNode* p)
{
    while (p && p->type != XML_ELEMENT_NODE)
        p = p->next;
    return p;
}

std::string TextOf(const xmlNode* p)
{
    xmlChar* psz = xmlNodeGetContent(p);
    std::string text = psz ? reinterpret_cast<const char*>(psz) : "";
    xmlFree(psz);
    return text;
}

// The string under a key of the property list's top dictionary.
std::string PlistString(const fs::path& plist, const char* pszKey)
{
    xmlDoc* pDoc = xmlReadFile(plist.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!pDoc)
        return std::string();
    std::string value;
    const xmlNode* pRoot = xmlDocGetRootElement(pDoc);
    const xmlNode* pDict = IsElement(pRoot, "plist") ? NextElement(pRoot->children) : nullptr;
    if (IsElement(pDict, "dict"))
    {
        for (const xmlNode* p = NextElement(pDict->children); p;)
        {
            const xmlNode* pValue = NextElement(p->next);
            if (IsElement(p, "key") && TextOf(p) == pszKey)
            {
                if (IsElement(pValue, "string"))
                    value = TextOf(pValue);
                break;
            }
            p = pValue ? NextElement(pValue->next) : nullptr;
        }
    }
    xmlFreeDoc(pDoc);
    return value;
}

}

std::string BundleExecutable(const std::string& path, std::string* pError)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        return path;
    if (!fs::is_directory(path, ec))
    {
        *pError = "no plug-in bundle at " + path;
        return std::string();
    }
    const fs::path contents = fs::path(path) / "Contents";
    std::string name = PlistString(contents / "Info.plist", "CFBundleExecutable");
    if (name.empty() || name.find('/') != std::string::npos)
    {
        *pError = path + " has no CFBundleExecutable in Contents/Info.plist";
        return std::string();
    }
    fs::path exe = contents / "MacOS" / name;
    if (!fs::is_regular_file(exe, ec))
    {
        *pError = "the executable of " + path + " is missing: " + exe.string();
        return std::string();
    }
    return exe.string();
}

std::unique_ptr<IHostedPlugin> OpenHostedPlugin(const std::string& path, std::string* pError, const std::string& entry)
{
    std::string exe = BundleExecutable(path, pError);
    if (exe.empty())
        return nullptr;
    // Formats are told apart by bundle extension.
    fs::path folder(path);
    if (folder.filename().empty())
        folder = folder.parent_path();
    if (folder.extension() == ".component")
        return OpenAudioUnit(folder.string(), exe, entry, pError);
    if (!entry.empty())
    {
        *pError = "--entry belongs to Audio Unit bundles (.component), not " + path;
        return nullptr;
    }
    std::shared_ptr<CVstModule> pModule = CVstModule::Load(exe, CVstModule::kLocal, pError);
    if (!pModule)
        return nullptr;
    return CVstPlugin::Create(pModule, CVstHostSettings(), pError);
}

std::string FourCCText(int32_t code)
{
    char sz[5];
    bool bPrintable = true;
    for (int i = 0; i < 4; ++i)
    {
        sz[i] = static_cast<char>((static_cast<uint32_t>(code) >> (24 - 8 * i)) & 0xFF);
        bPrintable = bPrintable && std::isprint(static_cast<unsigned char>(sz[i]));
    }
    sz[4] = '\0';
    if (bPrintable)
        return sz;
    char szHex[16];
    std::snprintf(szHex, sizeof(szHex), "0x%08X", static_cast<uint32_t>(code));
    return szHex;
}

}
