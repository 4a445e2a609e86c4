// The base of every component object: the instance it serves and the requests every component
// answers (close, can-do, version).
#pragma once

#include "Platform/AudioUnit/Components.h"

class ComponentBase
{
public:
    explicit ComponentBase(ComponentInstance inInstance);
    virtual ~ComponentBase();
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Called by the entry right after construction; may throw, and the entry then deletes the object.
    virtual void PostConstructor();
    // Called by the close request before the object is deleted. Anything but noErr refuses the
    // close: the object stays as it was, and the close request answers that refusal.
    virtual ComponentResult PreDestructor();
    virtual ComponentResult Version();

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }
    // The registered description of this component; all zero when the instance has none.
    ComponentDescription GetComponentDescription() const;

    // Serves close, can-do and version; anything else answers badComponentSelector. A null object
    // answers badComponentInstance. Close deletes the object unless PreDestructor refuses.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, ComponentBase* This);

protected:
    virtual bool CanDo(int16_t selector) const;
    // The number of argument slots a request with this selector must carry, or -1 when this class
    // does not serve it.
    virtual int ExpectedParamCount(int16_t selector) const;

    ComponentInstance mComponentInstance;
};
