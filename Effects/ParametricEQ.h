// "Vantrel Parametric EQ": one peaking band (a tone remover kept at one section) with
// frequency, width and gain controls.
#pragma once

#include "Common/filterwrap.h"

class CParametric : public CFilterWrap
{
public:
    CParametric();
    ~CParametric() override;
};
