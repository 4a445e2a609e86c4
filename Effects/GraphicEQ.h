// "Vantrel Graphic EQ": nine biquad bands from 62 Hz to 16 kHz in one serial chain, each
// with a gain control of +-24 dB.
#pragma once

#include "Common/filterwrap.h"

class CGraphicEQ : public CFilterWrap
{
public:
    CGraphicEQ();
    ~CGraphicEQ() override;
};
