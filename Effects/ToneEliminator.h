// "Vantrel Tone Eliminator": a narrow cut or boost on a tone and up to 19 of its
// harmonics.
#pragma once

#include "Common/filterwrap.h"

class CToneEliminator : public CFilterWrap
{
public:
    CToneEliminator();
    ~CToneEliminator() override;
};
