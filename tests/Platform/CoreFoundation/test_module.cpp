// A module that tests load through a bundle.
extern "C" __attribute__((visibility("default"))) int VTTestAnswer()
{
    return 42;
}

extern "C" {
__attribute__((visibility("default"))) int g_VTTestData = 7;
}
