// Small helpers every part of the suite shares: the always-on assertion, four-character codes,
// bounded texts, checked float-to-integer conversion, the rules for what hosts hand over
// (parameter values, sample rates, block sizes, texts for their buffers) and the random-number hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Reports source file, line and the quoted expression, then ends the process. Always on.
[[noreturn]] void VTAssertFailed(const char* pszFile, int nLine, const char* pszExpr);
#define VT_ASSERT(expr) ((expr) ? (void)0 : VTAssertFailed(__FILE__, __LINE__, #expr))

// A four-character code, first character in the most significant byte.
constexpr int32_t VTFourCC(const char (&sz)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(sz[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(sz[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(sz[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(sz[3])));
}

// Text limits in characters, the terminator not counted.
constexpr size_t kVTMaxNameChars = 19;        // parameter names and unit labels
constexpr size_t kVTMaxEffectNameChars = 29;  // effect display names
constexpr size_t kVTMaxDisplayChars = 63;     // parameter value texts
constexpr size_t kVTMaxPresetNameChars = 23;  // preset names

// Copies at most maxChars characters and always terminates; a null source gives an empty text.
void VTCopyText(char* pszOut, const char* pszIn, size_t maxChars);

// Bytes of the scratch in which every text for a host buffer is formed first.
constexpr size_t kVTHostTextScratchBytes = 256;

// A text for a host buffer of cbOut bytes: fill forms it in a scratch of its own, and the buffer
// gets a copy bounded to cbOut - 1 characters and terminated (nothing for a null buffer or one of no
// bytes). What fill returns comes back.
template <class Fill>
auto VTWriteHostText(char* pszOut, size_t cbOut, Fill fill)
{
    char szText[kVTHostTextScratchBytes] = {};
    const auto result = fill(szText);
    szText[kVTHostTextScratchBytes - 1] = '\0';
    if (pszOut && cbOut > 0)
        VTCopyText(pszOut, szText, cbOut - 1);
    return result;
}

// snprintf into a buffer of maxChars characters plus terminator.
void VTFormatText(char* pszOut, size_t maxChars, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// A text as a JSON string, quotes included; control characters are escaped, other bytes pass as they are.
std::string VTJsonQuoted(std::string_view text);

// The bytes of the well-formed UTF-8 character that text starts with at i, or 0 where none starts
// there (a stray or cut byte, an overlong form, a surrogate, or beyond U+10FFFF).
size_t VTUTF8CharacterBytes(std::string_view text, size_t i);

// A text as a line of a terminal may show it: control characters (below 0x20, DEL, and U+0080 to
// U+009F), bytes that are no part of a well-formed UTF-8 character and the backslash are escaped as
// \n, \r, \t, \\ or \xNN per byte, so that a text can neither break a line nor steer the
// terminal, and reads back unambiguously. Other characters pass as they are. With maxChars, a text
// of more characters (an escaped byte counts as one) shows its first maxChars, then "..." and its
// length: "abc... (102400 bytes in all)".
std::string VTPrintable(std::string_view text, size_t maxChars = SIZE_MAX);

// The characters of a text a message quotes back to whoever gave it: enough to know it by, few
// enough for a line.
constexpr size_t kVTQuoteChars = 200;

// A text a message quotes back, printable, in double quotes and cut after kVTQuoteChars characters:
// "abc" or "abc..." (102400 bytes in all).
std::string VTQuoted(std::string_view text);

// The file a path names through the symbolic links its last part is, followed to a file that need
// not exist yet (a dangling link names the file it would be). 0, or ELOOP for a loop of links and
// ENAMETOOLONG for a link too long to read; a file written there keeps every link in place.
int VTFollowLinks(std::string path, std::string* pFile);

// Truncation toward zero that is defined for every input: NaN gives 0, values beyond the range of
// int32_t give its nearest end.
int32_t VTTruncToInt(double v);

// A parameter value as a host hands it over, held to the parameters' range 0..1. NaN is no value:
// nothing comes back, and the caller keeps what it has. Every host format guards its input with it.
std::optional<float> VTHostParameterValue(float fValue);

// The highest sample rate the effects are made for, 384 kHz, the highest a host offers (DXD is
// 352.8 kHz). Their filter sections keep their coefficients in single precision, and as the rate
// rises the poles of the low sections close in on z = 1, where those coefficients resolve them ever
// more coarsely: at 192 kHz every preset of the nine stays within 0.5 dB of its design, at 352.8 and
// 384 kHz within 2 dB (the Adjust Highs' "Keep Lows" below 20 Hz), while at 705.6 and 768 kHz some are over 10 dB
// off and at 6.144 MHz the sections of the Graphic EQ's "Flat" run away. VST 2 cannot refuse a rate:
// a host above this one gets a plug-in that keeps the rate it had, so the highest lies where hosts go.
constexpr uint32_t kVTMaxSampleRate = 384000;

// A sample rate as a host hands it over, in whole hertz: a finite rate whose whole part is 1 to
// kVTMaxSampleRate. Nothing comes back for any other, and the caller keeps the rate it has (or
// answers with its format's error). Every host format guards its input with it.
std::optional<uint32_t> VTHostSampleRate(double dRate);

// A block size as a host hands it over: 1 to 2^31 - 1 frames.
constexpr bool VTIsHostBlockSize(int64_t lFrames) { return lFrames > 0 && lFrames <= INT32_MAX; }

// The most frames an effect is prepared for ahead, as many as an Audio Unit takes in one slice: a
// larger size would have the effect allocate and clear gigabytes on a host's word alone.
constexpr uint32_t kVTMaxPreparedFrames = 1u << 18;

// Every draw of rand() goes through this hook, so tests can seed, replace or count the draws.
using VTRandFunc = int (*)();
constexpr int VT_RAND_MAX = RAND_MAX;
int VTRand();
// Installs a replacement (null restores rand()) and returns the previous one.
VTRandFunc VTSetRandHook(VTRandFunc pfn);
