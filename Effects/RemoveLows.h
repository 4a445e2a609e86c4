// "Vantrel Remove Lows": a high-pass biquad whose cutoff and resonance are controls.
#pragma once

#include "Common/filterwrap.h"

class CHighPass : public CFilterWrap
{
public:
    CHighPass();
    ~CHighPass() override;
};
