/*
 * Turns VTInfoHelper's arguments into a VTHelperOptions, starting each parse from a fresh copy of
 * the option table and a reset getopt scanner. Options that return 'K' or 'h' set fields directly,
 * and the two options that return 0 are told apart by the matched entry's name. The help ID text
 * goes through VTParseHelpId, which reads it with strtol and falls back to 0, with a message, when
 * the number does not fit in int.
 */
#include "Launchers/HelperOptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "Base/vtbase.h"

namespace
{
// 'H' and 'F' come back from the parser but no branch uses them. The all-null entry ends the
// table, as getopt_long requires.
const option kLongOptions[] = {
    {"helpname", required_argument, nullptr, 'H'},
    {"helpid", required_argument, nullptr, 'h'},
    {"host", required_argument, nullptr, 'F'},
    {"info", no_argument, nullptr, 0},
    {"help", no_argument, nullptr, 0},
    {"showknoboption", no_argument, nullptr, 'K'},
    {nullptr, 0, nullptr, 0},
};
// Counts the all-null end entry too, so the copy keeps the table's end marker.
constexpr size_t kOptionCount = sizeof kLongOptions / sizeof kLongOptions[0];
}  // namespace

VTHelperOptions VTParseHelperOptions(int argc, char** argv)
{
    option longOptions[kOptionCount];
    std::memcpy(longOptions, kLongOptions, sizeof longOptions);

    VTHelperOptions options;
    // glibc keeps its scan state between parses unless optind is 0.
    optind = 0;
    bool bFirst = true;
    for (;;)
    {
        // index stays -1 unless a long entry matched, so the name lookup below is skipped for
        // anything else.
        int index = -1;
        // Only the first call is getopt_long_only, which also accepts a single dash. After that, a
        // word with one dash is no longer read as a long option.
        int c = bFirst ? getopt_long_only(argc, argv, "", longOptions, &index)
                       : getopt_long(argc, argv, "", longOptions, &index);
        bFirst = false;
        if (c == -1)
            break;
        if (c == 'K')
            options.bShowKnobOption = true;
        else if (c == 'h')
            options.helpId = VTParseHelpId(optarg);
        else if (c == 0 && index >= 0)
        {
            // Both modes come back as 0: the matched entry tells them apart.
            if (std::strcmp(longOptions[index].name, "info") == 0)
                options.mode = EHelperMode::Info;
            else if (std::strcmp(longOptions[index].name, "help") == 0)
                options.mode = EHelperMode::Help;
        }
    }
    return options;
}

int VTParseHelpId(const char* pszText)
{
    if (!pszText)
        return 0;
    errno = 0;
    char* pEnd = nullptr;
    long value = std::strtol(pszText, &pEnd, 10);
    // "3000000000" passes strtol on a 64-bit long but exceeds INT_MAX. On a 32-bit long, strtol
    // itself sets ERANGE. Text with no digits gives 0 with errno untouched, so it passes as 0.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        std::printf("VTInfoHelper: help ID %s is out of range, 0 is used\n", VTPrintable(pszText, kVTQuoteChars).c_str());
        return 0;
    }
    return static_cast<int>(value);
}
