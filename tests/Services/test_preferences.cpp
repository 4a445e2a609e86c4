#include "Services/services_test_util.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using vttest::CFRef;
using vttest::CTestServices;

TEST(Normalize, KeepsLettersDigitsAndPunctuationOfIdentifiers)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"Common", "common"},
        {"COMMON", "common"},
        {"My Section #2!", "mysection2"},
        {"a.b_c-d", "a.b_c-d"},
        {"\xC3\xA9t\xC3\xA9 2", "t2"},  // bytes above 127 are dropped
        {"!!! ???", ""},
        {"/../etc", "..etc"},
    };
    for (const Case& c : cases)
    {
        char out[260] = {};
        EXPECT_TRUE(CBaseProductServices::Normalize(out, sizeof out, c.in)) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char prepared[8] = "as is";
    EXPECT_TRUE(CBaseProductServices::Normalize(prepared, sizeof prepared, ""));
    EXPECT_STREQ(prepared, "as is");
}

TEST(Normalize, AnIdentifierThatDoesNotFitIsAnError)
{
    struct Case
    {
        std::string in;
        size_t size;
        bool fits;
    } cases[] = {
        {std::string(259, 'a'), 260, true},
        {std::string(260, 'a'), 260, false},
        {std::string(300, 'A') + "!", 260, false},
        {std::string(259, 'a') + std::string(50, ' '), 260, true},  // dropped characters take no room
        {"abc", 4, true},
        {"abcd", 4, false},
    };
    for (const Case& c : cases)
    {
        std::string buffer(c.size + 8, '#');
        bool fits = CBaseProductServices::Normalize(buffer.data(), c.size, c.in.c_str());
        EXPECT_EQ(fits, c.fits) << c.in.size();
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "wrote beyond the buffer";
        if (!fits)
        {
            EXPECT_EQ(buffer[0], '\0');
        }
    }
}

namespace
{
class Preferences : public ::testing::Test
{
protected:
    std::string Get(CBaseProductServices& s, const char* section = "Common", int size = 60)
    {
        std::string out(static_cast<size_t>(size) + 1, '\0');
        return s.GetRegistryKey(section, "Knobs Drag Vertical", out.data(), size) ? std::string(out.c_str())
                                                                                  : std::string("<none>");
    }
    static std::string Host()
    {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return host;
    }
    std::string FileIn(const std::string& root, const std::string& app = "com.vantrel.common")
    {
        return root + "/ByHost/" + app + "." + Host() + ".plist";
    }

    vttest::CPreferenceRoots m_roots;
    CTestServices m_services;
};

bool RefuseAnyUser(const char* path)
{
    return std::strstr(path, "/any/") == nullptr;
}

bool RefuseAll(const char*)
{
    return false;
}
}  // namespace

TEST_F(Preferences, StoredForAllUsersFirst)
{
    EXPECT_EQ(Get(m_services), "<none>");
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.AnyUser())));
    EXPECT_FALSE(std::filesystem::exists(FileIn(m_roots.User())));
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_EQ(Get(m_services, "COMMON"), "yes") << "section names are normalised";
}

TEST_F(Preferences, TheCurrentUserWhenAllUsersCannotBeWritten)
{
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_FALSE(std::filesystem::exists(FileIn(m_roots.AnyUser())));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.User())));
    EXPECT_EQ(Get(m_services), "no");

    VTCFSetPreferencesWriteFilter(RefuseAll);
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_EQ(Get(m_services), "no");
}

TEST_F(Preferences, ReportsFalseWhenAnAllUsersValueWouldHideTheUsersChoice)
{
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_EQ(Get(m_services), "yes");
    // Storing what all users already read is no conflict.
    EXPECT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
}

TEST_F(Preferences, TheAllUsersValueWinsOverTheUsers)
{
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    VTCFSetPreferencesWriteFilter(nullptr);
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    EXPECT_EQ(Get(m_services), "yes");
}

TEST_F(Preferences, AValueThatIsNoStringReadsAsNone)
{
    int32_t one = 1;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    CFPreferencesSetValue(CFSTR("Knobs Drag Vertical"), number, CFSTR("com.vantrel.common"), kCFPreferencesAnyUser,
                          kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(CFSTR("com.vantrel.common"), kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(Get(m_services), "<none>");
    // The user's string is found behind it.
    VTCFSetPreferencesWriteFilter(RefuseAnyUser);
    EXPECT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "no"));
    EXPECT_EQ(Get(m_services), "no");
}

TEST_F(Preferences, AValueMustFitTheCallersBuffer)
{
    ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", "yes"));
    char out[8] = "keep";
    EXPECT_FALSE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 3));
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 4));
    EXPECT_STREQ(out, "yes");
    EXPECT_FALSE(m_services.GetRegistryKey("Common", "Knobs Drag Vertical", out, 0));
}

TEST_F(Preferences, AddressesThatDoNotFitOrAreNoTextStoreNothing)
{
    std::string longSection(260, 's');
    EXPECT_FALSE(m_services.SetRegistryKey(longSection.c_str(), "k", "v"));
    std::string justTooLong(258 - 12 + 1, 's');  // with "com.vantrel." one more than 258 characters
    EXPECT_FALSE(m_services.SetRegistryKey(justTooLong.c_str(), "k", "v"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "k", "\xFF not UTF-8"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", nullptr, "v"));
    EXPECT_FALSE(m_services.SetRegistryKey("Common", "k", nullptr));
    // A section of dropped characters only is the identifier "com.vantrel.".
    ASSERT_TRUE(m_services.SetRegistryKey("???", "k", "v"));
    EXPECT_TRUE(std::filesystem::exists(FileIn(m_roots.AnyUser(), "com.vantrel.")));
}

TEST_F(Preferences, TheKnobFlagFollowsTheStoredValue)
{
    struct Case
    {
        const char* stored;  // null: nothing stored
        bool vertical;
    } cases[] = {
        {"yes", true}, {"y", true}, {"yellow", true}, {"no", false},
        {"", false},   {"Yes", false}, {" yes", false}, {nullptr, false},
    };
    for (const Case& c : cases)
    {
        vttest::CPreferenceRoots roots;
        if (c.stored)
        {
            ASSERT_TRUE(m_services.SetRegistryKey("Common", "Knobs Drag Vertical", c.stored));
        }
        CTestServices services;
        services.Init(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(services.KnobsDragVertical(), c.vertical) << (c.stored ? c.stored : "nothing");
    }
}

TEST_F(Preferences, TheStoredKnobModeIsReadAgainThroughTheInterfaceAndLeavesTheKeptOneAlone)
{
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    IProductServices& services = m_services;
    for (const char* stored : {"yes", "no", "yellow", " yes"})
    {
        CBaseProductServices writer;
        ASSERT_TRUE(writer.SetRegistryKey("Common", "Knobs Drag Vertical", stored));
        EXPECT_EQ(services.ReadKnobsDragVertical(), stored[0] == 'y') << stored;
        EXPECT_FALSE(services.KnobsDragVertical()) << "the kept mode changes at Init only";
    }
}

TEST_F(Preferences, SetDragVerticalStoresYesOrNoAndKeepsTheFlagWhenStoringFails)
{
    EXPECT_TRUE(m_services.SetDragVertical(true));
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_TRUE(m_services.SetDragVertical(false));
    EXPECT_EQ(Get(m_services), "no");
    EXPECT_FALSE(m_services.KnobsDragVertical());
    VTCFSetPreferencesWriteFilter(RefuseAll);
    EXPECT_FALSE(m_services.SetDragVertical(true));
    EXPECT_TRUE(m_services.KnobsDragVertical());
}

TEST_F(Preferences, AChoiceMadeInAnotherProcessIsReadAtTheNextInit)
{
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_services.KnobsDragVertical());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CBaseProductServices other;
        _exit(other.SetDragVertical(true) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(m_services.KnobsDragVertical()) << "only Init reads the preference";
    m_services.Init(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(m_services.KnobsDragVertical());
}

// All users' file cut short, with every name it could be kept aside as taken: the knob option goes
// to the current user's file, and what is said names both files and never calls it lost.
TEST_F(Preferences, AChangeThatAllUsersFileCannotTakeSaysWhereItWent)
{
    const std::string any = FileIn(m_roots.AnyUser()), user = FileIn(m_roots.User());
    vttest::WriteFile(any, "<plist><dict><key>Knobs Drag Vertical</key>");
    vttest::WriteFile(any + ".unreadable", "kept");
    for (int n = 2; n <= 100; ++n)
        vttest::WriteFile(any + ".unreadable." + std::to_string(n), "kept");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_services.SetDragVertical(true));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Get(m_services), "yes");
    EXPECT_NE(vttest::ReadFile(user).find("<string>yes</string>"), std::string::npos);
    EXPECT_EQ(vttest::ReadFile(any), "<plist><dict><key>Knobs Drag Vertical</key>");
    const std::string notThere = "the change of \"Knobs Drag Vertical\" is not stored in \"" + any + "\": it cannot be read (";
    const std::string went = "the change of \"Knobs Drag Vertical\" is stored in \"" + user + "\"\n";
    EXPECT_NE(said.find(notThere), std::string::npos) << said;
    EXPECT_NE(said.find("and cannot be kept aside (every name it could be kept as is taken)\n"), std::string::npos) << said;
    EXPECT_NE(said.find(went), std::string::npos) << said;
    EXPECT_LT(said.find(notThere), said.find(went)) << said;
    EXPECT_EQ(said.find("is not stored\n"), std::string::npos) << said;
}
