// "Vantrel Swirl": a resonant low pass and a resonant high pass, each sweeping at
// random and followed by a gain, in two parallel chains whose results are summed.
#pragma once

#include "Common/filterwrap.h"

class CSwirl : public CFilterWrap
{
public:
    CSwirl();
    ~CSwirl() override;
};
