// The window-system stand-in: what the suite calls of the platform's HIToolbox, under its names.
#pragma once

#include "Platform/Carbon/CarbonEvents.h"
#include "Platform/Carbon/CarbonTypes.h"
#include "Platform/Carbon/Controls.h"
#include "Platform/Carbon/HeadlessUI.h"
#include "Platform/Carbon/ImageImport.h"
#include "Platform/Carbon/MacWindows.h"
#include "Platform/Carbon/Processes.h"
