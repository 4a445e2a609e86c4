// "Vantrel Adjust Highs": a high-shelf biquad whose corner frequency and gain are controls.
#pragma once

#include "Common/filterwrap.h"

class CHighShelf : public CFilterWrap
{
public:
    CHighShelf();
    ~CHighShelf() override;
};
