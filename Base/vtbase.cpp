/*
 * Shared helpers for the suite's modules: assertion reporting, bounded text copying and
 * formatting, JSON and terminal-safe quoting built on a strict UTF-8 character check, checked
 * conversions of host input, a replaceable random-number source and symbolic-link resolution. The
 * two quoting functions share AppendPrintable, which walks text one UTF-8 character at a time.
 */
#include "Base/vtbase.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void VTAssertFailed(const char* pszFile, int nLine, const char* pszExpr)
{
    std::fprintf(stderr, "Assertion failed: %s, line %d: \"%s\"\n", pszFile, nLine, pszExpr);
    std::fflush(stderr);
    // Ends the process after flushing, so the message is written out even when stderr is buffered.
    std::abort();
}

// The output must hold maxChars + 1 bytes; memmove keeps the copy correct when the two texts
// overlap.
void VTCopyText(char* pszOut, const char* pszIn, size_t maxChars)
{
    if (!pszOut)
        return;
    size_t n = 0;
    if (pszIn)
        while (n < maxChars && pszIn[n] != '\0')
            ++n;
    if (n)
        std::memmove(pszOut, pszIn, n);
    pszOut[n] = '\0';
}

// The buffer size passed is maxChars + 1, so a longer result is cut to maxChars characters and
// still terminated.
void VTFormatText(char* pszOut, size_t maxChars, const char* pszFormat, ...)
{
    if (!pszOut)
        return;
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(pszOut, maxChars + 1, pszFormat, args);
    va_end(args);
}

std::string VTJsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20)
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

size_t VTUTF8CharacterBytes(std::string_view text, size_t i)
{
    // Bytes past the end read as 0, which no continuation range accepts, so a cut character gives
    // 0.
    const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    const unsigned char c = at(0);
    if (c < 0x80)
        return 1;
    // The second byte's range rules out overlong forms, surrogates and what lies beyond U+10FFFF.
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above leave n at 0 and so are rejected. E0 A0 80 gives 3;
    // E0 80 80 fails its second byte and gives 0, and ED A0 gives 0 because its range ends at
    // 0x9F.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (n == 0 || at(1) < lo || at(1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(k) < 0x80 || at(k) > 0xBF)
            return 0;
    return n;
}

namespace
{

void AppendEscaped(std::string& out, std::string_view bytes)
{
    for (unsigned char c : bytes)
    {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    }
}

// The printable form of text's first maxChars characters into out; true when it has more.
bool AppendPrintable(std::string& out, std::string_view text, size_t maxChars)
{
    size_t chars = 0, i = 0;
    // Counts characters rather than bytes, so an escaped byte or a multi-byte character each uses
    // one of maxChars.
    for (; i < text.size() && chars < maxChars; ++chars)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* pszNamed = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        const size_t n = VTUTF8CharacterBytes(text, i);
        // U+0080 to U+009F are 0xC2 and a byte from 0x80 to 0x9F.
        const bool bControl = c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F);
        if (pszNamed)
            out += pszNamed;
        else if (n == 0)
            AppendEscaped(out, text.substr(i, 1));
        else if (bControl)
            AppendEscaped(out, text.substr(i, n));
        else
            out.append(text, i, n);
        // A byte that starts no character still advances by one, so the walk always ends.
        i += n ? n : 1;
    }
    return i < text.size();
}

std::string LengthNote(std::string_view text) { return "... (" + std::to_string(text.size()) + " bytes in all)"; }

}

std::string VTPrintable(std::string_view text, size_t maxChars)
{
    std::string out;
    // The reserve is only a starting size; escapes can make the text longer.
    out.reserve(std::min(text.size(), maxChars));
    if (AppendPrintable(out, text, maxChars))
        out += LengthNote(text);
    return out;
}

std::string VTQuoted(std::string_view text)
{
    std::string out = "\"";
    const bool bCut = AppendPrintable(out, text, kVTQuoteChars);
    out += '"';
    // The length note comes after the closing quote, so the quoted part shows exactly what was
    // taken.
    if (bCut)
        out += LengthNote(text);
    return out;
}

int32_t VTTruncToInt(double v)
{
    // The range checks come before the cast, since converting an out-of-range double to int32_t is
    // undefined. 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::optional<float> VTHostParameterValue(float fValue)
{
    if (std::isnan(fValue))
        return std::nullopt;
    // 1.5 gives 1, -0.2 gives 0, positive infinity 1 and negative infinity 0.
    return fValue >= 0.0f ? std::min(fValue, 1.0f) : 0.0f;
}

std::optional<uint32_t> VTHostSampleRate(double dRate)
{
    if (!std::isfinite(dRate))
        return std::nullopt;
    // 44100.7 gives 44100; 0.5 truncates to 0 and is refused.
    const double dWhole = std::trunc(dRate);
    if (dWhole < 1.0 || dWhole > static_cast<double>(kVTMaxSampleRate))
        return std::nullopt;
    return static_cast<uint32_t>(dWhole);
}

namespace
{
int StandardRand() { return std::rand(); }
std::atomic<VTRandFunc> g_pfnRand{&StandardRand};
}

// The relaxed load is enough here: only the hook pointer itself is read, with no other data
// depending on it.
int VTRand() { return g_pfnRand.load(std::memory_order_relaxed)(); }

VTRandFunc VTSetRandHook(VTRandFunc pfn)
{
    VTRandFunc pfnOld = g_pfnRand.exchange(pfn ? pfn : &StandardRand);
    // The standard source comes back as null, so handing the result back to VTSetRandHook restores
    // whatever was there.
    return pfnOld == &StandardRand ? nullptr : pfnOld;
}

int VTFollowLinks(std::string path, std::string* pFile)
{
    // Gives up with ELOOP after 40 links.
    for (int links = 0; links < 40; ++links)
    {
        char szTarget[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), szTarget, sizeof szTarget);
        // A failed readlink, for a path that is not a link or does not exist, ends the walk with
        // that path as the file.
        if (n < 0)
        {
            *pFile = path;
            return 0;
        }
        // A target that fills the whole buffer may have been cut, so it is refused rather than
        // followed.
        if (n == static_cast<ssize_t>(sizeof szTarget))
            return ENAMETOOLONG;
        // readlink does not terminate its output, so the text is built from the returned length.
        std::string next(szTarget, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        // A relative target is resolved against the link's directory; with no slash in the path it
        // stays relative to the working directory.
        if (!next.empty() && next[0] != '/' && slash != std::string::npos)
            next.insert(0, path, 0, slash + 1);
        path = next;
    }
    return ELOOP;
}
