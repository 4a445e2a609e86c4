// "Vantrel Adjust Lows": a low-shelf biquad whose corner frequency and gain are controls.
#pragma once

#include "Common/filterwrap.h"

class CLowShelf : public CFilterWrap
{
public:
    CLowShelf();
    ~CLowShelf() override;
};
