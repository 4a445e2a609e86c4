/*
 * Tests of OpenHelpBook, which turns a help ID into a page of a book folder through the book's
 * ContextMap.xml and hands that page's file URL to the help viewer. The Help fixture builds a
 * bundle in a temporary folder with a small book, a page just outside the book and one outside the
 * bundle. Map rewrites the map for each case. Opened runs one request under an opener recorder and
 * reduces its outcome to a single string, so every case is one EXPECT_EQ. The cases cover falling
 * back to index.html, maps that cannot be used, a book without a start page, viewers that fail,
 * and the books and catalogue carried by the services bundle.
 */
#include "Effects/catalogue.h"
#include "Platform/LaunchServices/opener_recorder.h"
#include "Services/services_test_util.h"

#include <filesystem>
#include <string>

using vttest::CFRef;
using vttest::COpenerRecorder;

namespace
{
// What one help request handed to the help viewer: the page URL, or "<nothing>".
std::string Opened(const vttest::TempDir& tmp, CFBundleRef bundle, const char* folder, unsigned int id)
{
    // The static counter gives each request its own folder, run1, run2 and so on, so every
    // recorder starts in a folder no earlier request has used. The numbering carries on across
    // tests that share the same TempDir root.
    static int s_run = 0;
    std::string dir = tmp / std::string("run").append(std::to_string(++s_run));
    std::filesystem::create_directories(dir);
    COpenerRecorder opener(dir);
    // On failure the recorder tells apart a viewer that was started but reported nothing from no
    // viewer being started at all. Both cases come back as markers, not URLs.
    if (!CBaseProductServices::OpenHelpBook(bundle, folder, id))
        return opener.Ran() ? "<opened but reported nothing>" : "<nothing>";
    auto args = opener.Arguments();
    // A request is expected to pass exactly one argument, the page URL. Any other count is
    // returned as "N arguments", so the mismatch shows up in the failure message.
    if (args.size() == 1)
        return args[0];
    std::string count = std::to_string(args.size());
    return count.append(" arguments");
}

class Help : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The book is Contents/Resources/Book. Map cases 8, 9, 10 and 13 point at outside.html,
        // one level above the book, and at secret.html, outside the bundle, and each of them must
        // fall back to index.html.
        m_book = m_tmp / "Help.bundle/Contents/Resources/Book";
        vttest::WriteFile(m_book + "/index.html", "start");
        vttest::WriteFile(m_book + "/info.html", "info");
        // A space in the folder and a '#' in the page name check the URL encoding; case 5 expects
        // sub%20dir/%235%20page.html.
        vttest::WriteFile(m_book + "/sub dir/#5 page.html", "five");
        vttest::WriteFile(m_tmp / "Help.bundle/Contents/Resources/outside.html", "outside");
        vttest::WriteFile(m_tmp / "secret.html", "secret");
        // The owned bundle reference is released in TearDown.
        m_bundle = CBaseProductServices::OpenBundle((m_tmp / "Help.bundle").c_str());
        ASSERT_TRUE(m_bundle);
    }
    void TearDown() override { CFRelease(m_bundle); }

    void Map(const std::string& body)
    {
        // The body is inserted as given, so tests can write malformed maps, such as an
        // unterminated dict or nothing at all.
        vttest::WriteFile(m_book + "/ContextMap.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
                                                          body + "</plist>\n");
    }
    // encodedRelative must already be percent-encoded; m_book is joined as it stands.
    std::string URL(const std::string& encodedRelative) { return "file://" + m_book + "/" + encodedRelative; }

    vttest::TempDir m_tmp;
    std::string m_book;
    CFBundleRef m_bundle = nullptr;
};
}  // namespace

TEST_F(Help, IDsToPagesWithEveryFallback)
{
    // One map holds the usable entry for 300 and 5 and one entry of each rejected shape. IDs 7 and
    // 0xFFFFFFFF, the largest unsigned value, are absent from it.
    Map("<dict>"
        "<key>300</key><string>info.html</string>"
        "<key>5</key><string>sub dir/#5 page.html</string>"
        "<key>8</key><string>../outside.html</string>"
        "<key>9</key><string>" + m_tmp / "secret.html" + "</string>"
        "<key>10</key><string>file://" + m_tmp / "secret.html" + "</string>"
        "<key>11</key><string>missing.html</string>"
        "<key>12</key><integer>300</integer>"
        "<key>13</key><string>sub dir/../../outside.html</string>"
        "<key>14</key><string>sub dir</string>"
        "<key>15</key><string></string>"
        "<key>16</key><string>..</string>"
        "</dict>");
    // Case 13 climbs out of the book through a subfolder, 15 is an empty string and 16 names the
    // folder above. Like every case except 300 and 5, they open the start page.
    struct Case
    {
        unsigned int id;
        const char* page;  // encoded, relative to the book
    } cases[] = {
        {300, "info.html"},
        {5, "sub%20dir/%235%20page.html"},  // one argument, spaces and '#' encoded
        {7, "index.html"},                  // not in the map
        {8, "index.html"},                  // escapes the folder
        {9, "index.html"},                  // absolute
        {10, "index.html"},                 // a scheme
        {11, "index.html"},                 // does not exist
        {12, "index.html"},                 // not a string
        {13, "index.html"},
        {14, "index.html"},  // a folder, not a page
        {15, "index.html"},
        {16, "index.html"},
        {0xFFFFFFFFu, "index.html"},
    };
    // Streaming c.id names the failing ID, since all cases share one EXPECT_EQ.
    for (const Case& c : cases)
        EXPECT_EQ(Opened(m_tmp, m_bundle, "Book", c.id), URL(c.page)) << c.id;
}

TEST_F(Help, MapsThatCannotBeUsedOpenTheStartPage)
{
    // An array root, a dict cut off after its key, and an empty file: each must still open
    // index.html for the mapped ID 300.
    for (const std::string& body : {std::string("<array><string>info.html</string></array>"),
                                    std::string("<dict><key>300</key>"), std::string("")})
    {
        Map(body);
        EXPECT_EQ(Opened(m_tmp, m_bundle, "Book", 300), URL("index.html")) << body;
    }
    // Removing the map comes last, because Map rewrites the file on each pass of the loop.
    std::filesystem::remove(m_book + "/ContextMap.xml");
    EXPECT_EQ(Opened(m_tmp, m_bundle, "Book", 300), URL("index.html"));
}

TEST_F(Help, WithoutAStartPageOnlyMappedPagesOpen)
{
    Map("<dict><key>300</key><string>info.html</string></dict>");
    // With index.html gone there is nothing to fall back to. So an unmapped ID, a missing book
    // folder and a null bundle each make OpenHelpBook return false without starting a viewer.
    std::filesystem::remove(m_book + "/index.html");
    EXPECT_EQ(Opened(m_tmp, m_bundle, "Book", 300), URL("info.html"));
    EXPECT_EQ(Opened(m_tmp, m_bundle, "Book", 7), "<nothing>");
    EXPECT_EQ(Opened(m_tmp, m_bundle, "Missing Book", 300), "<nothing>");
    EXPECT_EQ(Opened(m_tmp, nullptr, "Book", 300), "<nothing>");
}

TEST_F(Help, AViewerThatDoesNotTakeThePageOpensNothingAndSaysWhy)
{
    Map("<dict><key>300</key><string>info.html</string></dict>");
    // The cases are a path that does not exist, a bare name not found on the search path, a script
    // exiting with status 3, and a script that kills itself with signal 9. The reason quotes the
    // viewer exactly as it was set.
    const std::string exits3 = vttest::WriteProgram(m_tmp / "exits-3", "#!/bin/sh\nexit 3\n");
    const std::string killed = vttest::WriteProgram(m_tmp / "killed", "#!/bin/sh\nkill -KILL $$\n");
    const std::pair<std::string, std::string> cases[] = {
        {m_tmp / "absent", "could not be started"},
        {"vt-no-such-viewer", "could not be started"},
        {exits3, "ended at once with status 3"},
        {killed, "was ended at once by signal 9 (Killed)"},
    };
    for (const auto& [opener, ended] : cases)
    {
        setenv("VANTREL_OPENER", opener.c_str(), 1);
        std::string why;
        EXPECT_FALSE(CBaseProductServices::OpenHelpBook(m_bundle, "Book", 300, &why)) << opener;
        EXPECT_EQ(why, "the help viewer \"" + opener + "\" " + ended);
    }
    // Without a page the viewer is not the reason.
    std::string why;
    // The opener variable still points at the self-killing script here. The call fails before any
    // viewer runs, so the reason stays empty.
    EXPECT_FALSE(CBaseProductServices::OpenHelpBook(m_bundle, "Missing Book", 300, &why));
    EXPECT_EQ(why, "");
    unsetenv("VANTREL_OPENER");
}

TEST(HelpBooks, EveryHelpIDInUseHasItsPage)
{
    // The product's own books, as the services bundle carries them.
    vttest::TempDir tmp;
    // CFRef releases the services bundle at the end of the test.
    CFRef<CFBundleRef> bundle(CBaseProductServices::OpenBundle(VT_SERVICES_BUNDLE));
    ASSERT_TRUE(bundle.get());
    struct Case
    {
        unsigned int id;
        const char* page;
    } cases[] = {
        {1, "index.html"},
        {100, "index.html"},
        {300, "info.html"},
    };
    // The effects' IDs: the next test, which walks the catalogue.
    for (const char* folder : {kVTHelpFolderVST, kVTHelpFolderAudioUnits})
        for (const Case& c : cases)
            EXPECT_EQ(Opened(tmp, bundle, folder, c.id),
                      vttest::FileURLText(VT_SERVICES_BUNDLE) + "/Contents/Resources/" + folder + "/" + c.page)
                << folder << " " << c.id;
}

TEST(HelpBooks, EveryCatalogueRowOpensItsPageAndOtherNamesTheStartPage)
{
    // The maps the build writes from the catalogue, as the services bundle carries them.
    vttest::TempDir tmp;
    CFRef<CFBundleRef> bundle(CBaseProductServices::OpenBundle(VT_SERVICES_BUNDLE));
    ASSERT_TRUE(bundle.get());
    const std::string resources = vttest::FileURLText(VT_SERVICES_BUNDLE) + "/Contents/Resources/";
    for (const char* folder : {kVTHelpFolderVST, kVTHelpFolderAudioUnits})
    {
        // Every catalogue row's lHelpID must open that row's pszHelpPage in both folders. The ID
        // is cast because OpenHelpBook takes an unsigned int.
        for (const VTEffectInfo& e : g_VTEffects)
            EXPECT_EQ(Opened(tmp, bundle, folder, static_cast<unsigned int>(e.lHelpID)),
                      resources + folder + "/" + e.pszHelpPage)
                << folder << " " << e.pszDisplayName;
        // kVTHelpIDUnknownEffect has no row of its own and must fall back to the start page.
        EXPECT_EQ(Opened(tmp, bundle, folder, kVTHelpIDUnknownEffect), resources + folder + "/index.html") << folder;
    }
}
