#include "AudioSuite/AudioSuiteHost/CustomUI.h"

// There is no view class to make one of until the editor window exists.
CCustomView* CreateNoUIView() { return nullptr; }
