// The editor base of the toolkit: an editor of a VST plug-in with its rectangle, the host's window,
// its frame and the process-wide knob mode. It registers itself as its effect's editor.
#pragma once

#include "Platform/VST/AudioEffectX.h"
#include "Platform/VSTGUI/vstgui.h"

class AEffGUIEditor : public AEffEditor
{
public:
    explicit AEffGUIEditor(AudioEffect* pEffect);
    // Deletes a frame still held.
    ~AEffGUIEditor() override;

    bool getRect(ERect** ppRect) override;
    // Records the host's window.
    bool open(void* ptr) override;
    void close() override {}
    // The frame's idle: its dirty views are redrawn.
    void idle() override;
    // The part rect of the frame (all of it without one), drawn into a context on the window.
    virtual void draw(ERect* pRect);
    // The window system's callbacks: keys are not taken, the others do nothing.
    virtual int32_t key(int32_t /*keyCode*/) { return 0; }
    virtual void top() {}
    virtual void sleep() {}

    // A control's edit begins and ends (CFrame::beginEdit): told to the effect.
    virtual void beginEdit(int32_t index);
    virtual void endEdit(int32_t index);

    CFrame* getFrame() const { return frame; }
    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }

    static void setKnobMode(int32_t mode) { knobMode = mode; }
    static int32_t getKnobMode() { return knobMode; }
    static int32_t knobMode;

protected:
    ERect rect;
    CFrame* frame;
};
