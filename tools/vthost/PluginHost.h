// The format-neutral side of our host: what vthost and the integration tests ask of a loaded
// plug-in, whatever its format. Each format implements IHostedPlugin behind OpenHostedPlugin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vthost
{

class CBundle;

class IHostedPlugin
{
public:
    virtual ~IHostedPlugin() = default;

    virtual std::string EffectName() = 0;
    virtual std::string VendorName() = 0;
    virtual std::string ProductName() = 0;
    virtual int32_t VendorVersion() = 0;
    virtual int32_t UniqueID() = 0;
    virtual uint32_t InputCount() = 0;
    virtual uint32_t OutputCount() = 0;

    virtual int32_t ParameterCount() = 0;
    virtual std::string ParameterName(int32_t index) = 0;
    virtual std::string ParameterLabel(int32_t index) = 0;
    virtual std::string ParameterDisplay(int32_t index) = 0;
    virtual float GetParameter(int32_t index) = 0;
    virtual void SetParameter(int32_t index, float value) = 0;

    virtual int32_t ProgramCount() = 0;
    virtual int32_t CurrentProgram() = 0;
    virtual std::string ProgramName(int32_t index) = 0;
    virtual void SetProgram(int32_t index) = 0;

    // Set while suspended; Resume before processing.
    virtual void SetSampleRate(double rate) = 0;
    virtual void SetBlockSize(uint32_t frames) = 0;
    // False when the plug-in cannot run with these settings; Failure() says why.
    virtual bool Resume() = 0;
    virtual void Suspend() = 0;
    // InputCount() input and OutputCount() output channels of frames samples each, frames no more
    // than the block size. False when the plug-in failed to process them; Failure() says why.
    virtual bool Process(float** inputs, float** outputs, uint32_t frames) = 0;
    // Why the last Resume or Process failed.
    virtual std::string Failure() = 0;
};

// Opens a plug-in bundle folder (or a plug-in's executable) and creates one instance; null with
// a message in *pError when that fails. The bundle's Info.plist tells its format. An Audio Unit
// bundle may hold several components: entry names the one to open, and may be left empty when
// the bundle holds one. An AudioSuite bundle (.dpm) holds effect types: type is the four-character
// ID of the one to open, and may be left empty when the bundle holds one.
std::unique_ptr<IHostedPlugin> OpenHostedPlugin(const std::string& path, std::string* pError,
                                                const std::string& entry = std::string(),
                                                const std::string& type = std::string());
// The same for a bundle already found.
std::unique_ptr<IHostedPlugin> OpenHostedPlugin(const CBundle& bundle, std::string* pError, const std::string& entry,
                                                const std::string& type);

// The executable of a bundle folder: Contents/MacOS/ and the Info.plist's CFBundleExecutable.
// A path that is a file is its own executable. Empty with a message when there is none.
std::string BundleExecutable(const std::string& path, std::string* pError);

// "vtgq" for a four-character code, else the number in hex.
std::string FourCCText(int32_t code);

}
