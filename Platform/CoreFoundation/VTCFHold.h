// Ours, beside the stand-in's headers: a Core Foundation reference owned for a scope. Whoever creates
// or copies a reference releases it; this does so when the scope ends, unless it was handed on.
#pragma once

#include <memory>
#include <type_traits>

#include "Platform/CoreFoundation/CFBase.h"

// Also a shared owner's deleter, which is called for a null reference too.
struct VTCFRelease
{
    void operator()(CFTypeRef p) const
    {
        if (p)
            CFRelease(p);
    }
};

// VTCFHold<CFURLRef> url(CFURLCreate...); url.get() lends it, url.release() hands it on, and
// url.reset(other) releases it for another.
template <class T>
using VTCFHold = std::unique_ptr<std::remove_pointer_t<T>, VTCFRelease>;
