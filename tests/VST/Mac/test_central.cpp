// A stand-in central module for the loader tests: counts what the plug-ins ask of it. Built with
// and without its CreatePlugCentral export.
#include <cstring>

#include "Base/vtbase.h"
#include "VST/PakCentral/IPlugCentral.h"

// Default visibility keeps these functions in the dynamic symbol table, where the loader and the
// tests find them with dlsym.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// The counters and last-call records stay in this module for as long as it is loaded and are read
// only through the exported probe functions below.
int s_nCreated = 0;
int s_nReleased = 0;
AudioEffect* s_pLastEffect = nullptr;
char s_szLastSuite[64] = {};

// Release counts the call and deletes the object, so each object must come from new and be
// released exactly once; the other members give fixed answers: no editor, 0 from the dialog, knobs
// not vertical.
class CTestCentral final : public IPlugCentral
{
public:
    AEffEditor* GetEditor() override { return nullptr; }
    void Release() override
    {
        ++s_nReleased;
        delete this;
    }
    int32_t InfoDialog(void*) override { return 0; }
    bool IsDragVertical() override { return false; }
    void OpenHelp(void*, unsigned int) override {}
};

}

#ifdef VT_TEST_CENTRAL_EXPORTS_ENTRY
// Built only when VT_TEST_CENTRAL_EXPORTS_ENTRY is defined. Each call records the effect and suite
// name it was given and returns a new object that the caller must release.
TEST_EXPORT IPlugCentral* CreatePlugCentral(AudioEffect* pEffect, char* pszSuite)
{
    ++s_nCreated;
    s_pLastEffect = pEffect;
    // One less than the buffer size is passed, so the 64th byte of the zero-initialised buffer is
    // never written.
    VTCopyText(s_szLastSuite, pszSuite, sizeof(s_szLastSuite) - 1);
    return new CTestCentral;
}
#endif

// The probes let a test read this module's state through dlsym without linking against it.
TEST_EXPORT int TestCentralCreated() { return s_nCreated; }
TEST_EXPORT int TestCentralReleased() { return s_nReleased; }
TEST_EXPORT AudioEffect* TestCentralLastEffect() { return s_pLastEffect; }
TEST_EXPORT const char* TestCentralLastSuite() { return s_szLastSuite; }
