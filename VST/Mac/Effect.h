// The VST 2.4 plug-in of one effect. The build names the effect's header and class, from the
// effect's row of the catalogue; the shell knows the class as CVTEffect. The VST operations are
// the host edge's (VST/VstEdge.h).
#pragma once

#include "Platform/VST/AudioEffectX.h"
#include "VST/PakCentral/IPlugCentral.h"
#include "VST/VstEdge.h"

#include VT_EFFECT_HEADER
typedef VT_EFFECT_CLASS CVTEffect;

class CEffect : public CVstEdge<AudioEffectX>
{
public:
    explicit CEffect(audioMasterCallback audioMaster);
    ~CEffect() override;

    // Accumulating processing; the record's deprecated entry never calls it.
    virtual void process(float** ppIn, float** ppOut, int32_t lFrames);

protected:
    CVTEffect effect;
    IPlugCentral* central;
};
