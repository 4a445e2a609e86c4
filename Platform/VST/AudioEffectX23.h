// The VST 2.3 flavour of the plug-in base: the classes of AudioEffectX.h over the same record, as
// a plug-in written for 2.3 meets them. It differs in the base's block size at construction
// (1920), in the version it answers (2300), in accumulating processing, which is a live operation
// here and reached through the record's accumulating entry, and in the name of the meter flag.
#pragma once

#include "Platform/VST/AudioEffectX.h"

constexpr int32_t kVst23Version = 2300;
constexpr int32_t kVst23DefaultBlockSize = 1920;

namespace vst23
{

class AudioEffectX : public ::AudioEffectX
{
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    // Adds the processed signal into the outputs.
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames) = 0;

    void hasVu(bool state = true) { SetFlag(effFlagsHasVu, state); }
};

}
