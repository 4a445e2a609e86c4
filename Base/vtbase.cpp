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
    std::abort();
}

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

std::string VTPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* pszNamed = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        // U+0080 to U+009F are 0xC2 and a byte from 0x80 to 0x9F.
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const size_t control = c < 0x20 || c == 0x7F ? 1 : c == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
        if (pszNamed)
        {
            out += pszNamed;
            continue;
        }
        if (!control)
        {
            out += static_cast<char>(c);
            continue;
        }
        for (size_t k = 0; k < control; ++k)
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i + k]));
            out += buf;
        }
        i += control - 1;
    }
    return out;
}

int32_t VTTruncToInt(double v)
{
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
    return fValue >= 0.0f ? std::min(fValue, 1.0f) : 0.0f;
}

std::optional<uint32_t> VTHostSampleRate(double dRate)
{
    if (!std::isfinite(dRate))
        return std::nullopt;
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

int VTRand() { return g_pfnRand.load(std::memory_order_relaxed)(); }

VTRandFunc VTSetRandHook(VTRandFunc pfn)
{
    VTRandFunc pfnOld = g_pfnRand.exchange(pfn ? pfn : &StandardRand);
    return pfnOld == &StandardRand ? nullptr : pfnOld;
}

int VTFollowLinks(std::string path, std::string* pFile)
{
    for (int links = 0; links < 40; ++links)
    {
        char szTarget[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), szTarget, sizeof szTarget);
        if (n < 0)
        {
            *pFile = path;
            return 0;
        }
        if (n == static_cast<ssize_t>(sizeof szTarget))
            return ENAMETOOLONG;
        std::string next(szTarget, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (!next.empty() && next[0] != '/' && slash != std::string::npos)
            next.insert(0, path, 0, slash + 1);
        path = next;
    }
    return ELOOP;
}
