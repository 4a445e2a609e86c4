// Reading and storing the knob drag mode, as a module's start and the Info window's OK do, in a
// preference file of 28,000 other keys: about 1,008,000 bytes, near the 1 MiB that is read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Services/ProductServices.h"
#include "tests/Platform/CoreFoundation/cf_test_util.h"

namespace
{
constexpr int kKeys = 28000;

// A folder of its own for both preference domains, with the all-users file written as the
// property-list writer writes it; removed at the end.
class CPreferenceFolder
{
public:
    CPreferenceFolder()
    {
        setenv("VANTREL_PREFS_ANY_USER_DIR", (m_root / "all").c_str(), 1);
        setenv("VANTREL_PREFS_USER_DIR", (m_root / "user").c_str(), 1);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n  <dict>\n";
        char key[16];
        for (int i = 0; i < kKeys; ++i)
        {
            std::snprintf(key, sizeof key, "k%07d", i);
            text.append("    <key>").append(key).append("</key>\n    <true/>\n");
        }
        text += "  </dict>\n</plist>\n";
        vttest::WriteFile(
            VTCFPreferencesFile(CFSTR("com.vantrel.common"), kCFPreferencesAnyUser, kCFPreferencesCurrentHost), text);
        m_bytes = text.size();
    }
    size_t Bytes() const { return m_bytes; }

private:
    vttest::TempDir m_root;
    size_t m_bytes = 0;
};

void BM_ReadKnobsDragVertical(benchmark::State& state)
{
    CPreferenceFolder folder;
    CBaseProductServices services;
    for (auto _ : state)
        benchmark::DoNotOptimize(services.ReadKnobsDragVertical());
    state.counters["file bytes"] = static_cast<double>(folder.Bytes());
}
BENCHMARK(BM_ReadKnobsDragVertical)->Unit(benchmark::kMillisecond);

void BM_StoreKnobsDragVertical(benchmark::State& state)
{
    CPreferenceFolder folder;
    CBaseProductServices services;
    bool bVertical = false;
    for (auto _ : state)
    {
        bVertical = !bVertical;
        if (!services.SetDragVertical(bVertical))
        {
            state.SkipWithError("the change was not stored");
            break;
        }
    }
    state.counters["file bytes"] = static_cast<double>(folder.Bytes());
}
BENCHMARK(BM_StoreKnobsDragVertical)->Unit(benchmark::kMillisecond);
}  // namespace
