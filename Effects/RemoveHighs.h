// "Vantrel Remove Highs": a low-pass biquad whose cutoff and resonance are controls.
#pragma once

#include "Common/filterwrap.h"

class CLowPass : public CFilterWrap
{
public:
    CLowPass();
    ~CLowPass() override;
};
