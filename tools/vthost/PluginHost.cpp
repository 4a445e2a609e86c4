/*
 * Opens a hosted plug-in from a path or an already found bundle and picks the host by the bundle's
 * format: Audio Unit first, then AudioSuite, and otherwise a VST module loaded locally with
 * default settings. The --entry and --type choices are refused before anything loads when the
 * bundle is of another format.
 */
#include "tools/vthost/PluginHost.h"

#include <cctype>
#include <cstdio>

#include "Base/vtbase.h"
#include "tools/vthost/AsHost.h"
#include "tools/vthost/AuHost.h"
#include "tools/vthost/Bundle.h"
#include "tools/vthost/VstHost.h"

namespace vthost
{

std::string BundleExecutable(const std::string& path, std::string* pError)
{
    std::optional<CBundle> bundle = CBundle::Open(path, pError);
    return bundle ? bundle->Executable() : std::string();
}

std::unique_ptr<IHostedPlugin> OpenHostedPlugin(const std::string& path, std::string* pError, const std::string& entry,
                                                const std::string& type)
{
    std::optional<CBundle> bundle = CBundle::Open(path, pError);
    return bundle ? OpenHostedPlugin(*bundle, pError, entry, type) : nullptr;
}

std::unique_ptr<IHostedPlugin> OpenHostedPlugin(const CBundle& bundle, std::string* pError, const std::string& entry,
                                                const std::string& type)
{
    // AudioSuite is only tested when the bundle is no Audio Unit, so a bundle that matches both is
    // opened as an Audio Unit.
    const bool bAudioUnit = IsAudioUnitBundle(bundle), bAudioSuite = !bAudioUnit && IsAudioSuiteBundle(bundle);
    // Messages name the folder, or the executable itself when the path given was a plain file.
    const std::string& path = bundle.Folder().empty() ? bundle.Executable() : bundle.Folder();
    if (!entry.empty() && !bAudioUnit)
    {
        *pError = "--entry belongs to Audio Unit bundles (.component), not " + VTPrintable(path);
        return nullptr;
    }
    if (!type.empty() && !bAudioSuite)
    {
        *pError = "--type belongs to AudioSuite bundles (.dpm), not " + VTPrintable(path);
        return nullptr;
    }
    if (bAudioUnit)
        return OpenAudioUnit(bundle, entry, pError);
    if (bAudioSuite)
        return OpenAudioSuite(bundle, type, pError);
    std::shared_ptr<CVstModule> pModule = CVstModule::Load(bundle.Executable(), CVstModule::kLocal, pError);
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
        // Most significant byte first: 0x76746771 gives "vtgq".
        sz[i] = static_cast<char>((static_cast<uint32_t>(code) >> (24 - 8 * i)) & 0xFF);
        bPrintable = bPrintable && std::isprint(static_cast<unsigned char>(sz[i]));
    }
    sz[4] = '\0';
    if (bPrintable)
        return sz;
    // Any unprintable byte falls back to hex: 1 gives "0x00000001", which fits the 16 bytes with
    // its terminator.
    char szHex[16];
    std::snprintf(szHex, sizeof(szHex), "0x%08X", static_cast<uint32_t>(code));
    return szHex;
}

}
