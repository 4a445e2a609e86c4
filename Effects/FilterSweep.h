// "Vantrel Filter Sweep": one LFO-swept multi filter whose type, centre, resonance and
// sweep are all controls.
#pragma once

#include "Common/filterwrap.h"

class CFilterSweep : public CFilterWrap
{
public:
    CFilterSweep();
    ~CFilterSweep() override;
};
