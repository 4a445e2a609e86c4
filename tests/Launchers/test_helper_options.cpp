// VTInfoHelper's command line, parsed in this process case after case, as the parser's state must allow.
#include "Launchers/HelperOptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <getopt.h>
#include <string>
#include <vector>

namespace
{
struct Case
{
    std::vector<std::string> args;  // after the program name
    EHelperMode mode;
    int helpId;
    bool bKnob;
    bool bDiagnostic;  // the parser says something on standard error
};

const Case kCases[] = {
    {{}, EHelperMode::None, 100, false, false},
    {{"--info", "--showknoboption"}, EHelperMode::Info, 100, true, false},
    {{"--help", "--helpid", "7"}, EHelperMode::Help, 7, false, false},
    {{"--help"}, EHelperMode::Help, 100, false, false},
    {{"--helpid", "5"}, EHelperMode::None, 5, false, false},
    {{"--info", "--help"}, EHelperMode::Help, 100, false, false},
    {{"--help", "--info"}, EHelperMode::Info, 100, false, false},
    {{"--helpid", "abc", "--help"}, EHelperMode::Help, 0, false, false},
    {{"--helpid=9", "--help"}, EHelperMode::Help, 9, false, false},
    // Only the first option may have one dash: later, "-info" is four unknown letters.
    {{"-info"}, EHelperMode::Info, 100, false, false},
    {{"-showknoboption", "--info"}, EHelperMode::Info, 100, true, false},
    {{"--help", "-info"}, EHelperMode::Help, 100, false, true},
    {{"--info", "-showknoboption"}, EHelperMode::Info, 100, false, true},
    {{"--host", "X", "--helpname", "Y", "--help"}, EHelperMode::Help, 100, false, false},
    // Unambiguous abbreviations are the options they begin.
    {{"--inf", "--show"}, EHelperMode::Info, 100, true, false},
    {{"--hel"}, EHelperMode::None, 100, false, true},
    {{"--bogus", "--help"}, EHelperMode::Help, 100, false, true},
    {{"--help", "--helpid"}, EHelperMode::Help, 100, false, true},
    {{"--helpid", "12", "--helpid", "3", "--info"}, EHelperMode::Info, 3, false, false},
};

std::string Describe(const Case& c)
{
    std::string text = "VTInfoHelper";
    for (const std::string& a : c.args)
        text += " " + a;
    return text;
}

VTHelperOptions Parse(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>("VTInfoHelper")};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return VTParseHelperOptions(static_cast<int>(argv.size() - 1), argv.data());
}

void Check(const Case& c)
{
    SCOPED_TRACE(Describe(c));
    testing::internal::CaptureStderr();
    VTHelperOptions options = Parse(c.args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.helpId, c.helpId);
    EXPECT_EQ(options.bShowKnobOption, c.bKnob);
    EXPECT_EQ(!err.empty(), c.bDiagnostic) << err;
}
}  // namespace

TEST(HelperOptions, TheTableOfOptions)
{
    for (const Case& c : kCases)
        Check(c);
}

// A parse leaves glibc's scan state pointing into its words, which are gone when the next one begins;
// optind = 1, as a caller might set it, does not clear that state.
TEST(HelperOptions, EachParseStartsAfreshWhateverThePreviousOneLeft)
{
    for (auto it = std::rbegin(kCases); it != std::rend(kCases); ++it)
    {
        optind = 1;
        Check(*it);
    }
}

TEST(HelperOptions, TheHelpIdIsTheNumberTheTextBeginsWithInTheRangeOfInt)
{
    struct IdCase
    {
        const char* text;
        int id;
    };
    const std::string max = std::to_string(INT_MAX), min = std::to_string(INT_MIN);
    const std::string above = std::to_string(static_cast<long long>(INT_MAX) + 1);
    const std::string below = std::to_string(static_cast<long long>(INT_MIN) - 1);
    const IdCase cases[] = {
        {"7", 7},
        {"300", 300},
        {"  12", 12},
        {"+4", 4},
        {"-3", -3},
        {"7abc", 7},
        {"abc", 0},
        {"", 0},
        {max.c_str(), INT_MAX},
        {min.c_str(), INT_MIN},
        {above.c_str(), 0},
        {below.c_str(), 0},
        {"99999999999999999999999", 0},
        {"-99999999999999999999999", 0},
    };
    for (const IdCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(VTParseHelpId(c.text), c.id);
        std::string said = testing::internal::GetCapturedStdout();
        bool bOutOfRange = c.id == 0 && std::string(c.text).find_first_of("0123456789") != std::string::npos;
        EXPECT_EQ(said.empty(), !bOutOfRange) << said;
    }
    // A refused ID is quoted at a readable length.
    const std::string digits(102400, '9');
    testing::internal::CaptureStdout();
    EXPECT_EQ(VTParseHelpId(digits.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VTInfoHelper: help ID " + std::string(200, '9') + "... (102400 bytes in all) is out of range, 0 is used\n");
}
