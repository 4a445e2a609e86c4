/*
 * Serves the requests every component answers. The entry checks the object and the request, looks
 * up the selector's slot count with ExpectedParamCount, refuses a short request, and then serves
 * close, can-do or version. A subclass serves more selectors by overriding ExpectedParamCount,
 * which CanDo also consults.
 */
#include "Platform/AudioUnit/ComponentBase.h"

ComponentBase::ComponentBase(ComponentInstance inInstance) : mComponentInstance(inInstance) {}

ComponentBase::~ComponentBase() = default;

void ComponentBase::PostConstructor() {}

ComponentResult ComponentBase::PreDestructor() { return noErr; }

ComponentResult ComponentBase::Version() { return 0x00010000; }

ComponentDescription ComponentBase::GetComponentDescription() const
{
    // Both the instance and its registered record are checked, so an object made without either
    // gets a zeroed description.
    if (mComponentInstance && mComponentInstance->component)
        return mComponentInstance->component->description;
    return ComponentDescription{};
}

int ComponentBase::ExpectedParamCount(int16_t selector) const
{
    switch (selector)
    {
    case kComponentCloseSelect:
    case kComponentCanDoSelect:
        return 1;
    case kComponentVersionSelect:
        return 0;
    default:
        return -1;
    }
}

bool ComponentBase::CanDo(int16_t selector) const
{
    // Open counts as served even though ExpectedParamCount answers -1 for it and this entry never
    // serves it.
    return selector == kComponentOpenSelect || ExpectedParamCount(selector) >= 0;
}

ComponentResult ComponentBase::ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This)
{
    if (!This)
        return badComponentInstance;
    if (!params)
        return paramErr;
    const int expected = This->ExpectedParamCount(params->what);
    if (expected < 0)
        return badComponentSelector;
    // A request with fewer slots than its selector needs is refused before any argument is read;
    // extra slots are allowed.
    if (ComponentParamCount(params) < expected)
        return paramErr;

    switch (params->what)
    {
    case kComponentCloseSelect:
    {
        // The instance is read before the object is deleted, since This cannot be used afterwards;
        // later requests then get null storage.
        ComponentInstance ci = This->mComponentInstance;
        const ComponentResult result = This->PreDestructor();
        if (result != noErr)
            return result;
        delete This;
        SetComponentInstanceStorage(ci, nullptr);
        return noErr;
    }
    case kComponentCanDoSelect:
        return This->CanDo(ComponentParam<int16_t>(params, 0)) ? 1 : 0;
    case kComponentVersionSelect:
        return This->Version();
    default:
        return badComponentSelector;
    }
}
