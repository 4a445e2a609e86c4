// Our host's AudioSuite side: one effect type of an AudioSuite bundle (.dpm), chosen by its
// four-character type ID, made into a process by the AudioSuite driver and rendered offline.
#pragma once

#include <memory>
#include <string>

#include "tools/vthost/AsDriver.h"
#include "tools/vthost/Bundle.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

// A bundle whose folder ends in ".dpm".
bool IsAudioSuiteBundle(const CBundle& bundle);

// A bundle entered and a process of one of its types, given a rate and channels and initialised.
struct CAsOpened
{
    std::shared_ptr<CAsBundle> pBundle;
    const CEffectType* pType = nullptr;
    std::unique_ptr<CAsInstance> pInstance;
};
// The process of the type whose ID `type` spells (or of the only type, when type is empty); false
// with a message.
bool OpenAudioSuiteProcess(const CBundle& bundle, const std::string& type, CAsOpened* pOut, std::string* pError);

// Enters the bundle and makes a process of the type whose ID `type` spells (or of the only type,
// when type is empty), rendering in stereo. Its parameters and programs are the effect's: values
// are set through the parameter controls, texts and programs come through the adaptor's record.
// Null with a message.
std::unique_ptr<IHostedPlugin> OpenAudioSuite(const CBundle& bundle, const std::string& type, std::string* pError);

// What a plug-in OpenAudioSuite made is built of, owned by it; false for a plug-in of another format.
struct CAsParts
{
    CAsBundle* pBundle = nullptr;
    const CEffectType* pType = nullptr;
    CAsInstance* pInstance = nullptr;
};
bool AudioSuiteParts(IHostedPlugin& plugin, CAsParts* pParts);

}
