// Every effect class of the catalogue, for the code that holds all nine (a build of one effect
// includes that effect's header alone).
#pragma once

#include "Effects/AdjustHighs.h"
#include "Effects/AdjustLows.h"
#include "Effects/FilterSweep.h"
#include "Effects/GraphicEQ.h"
#include "Effects/ParametricEQ.h"
#include "Effects/RemoveHighs.h"
#include "Effects/RemoveLows.h"
#include "Effects/Swirl.h"
#include "Effects/ToneEliminator.h"
