// XML property lists through libxml2. The parser never loads external entities or a DTD, and refuses
// documents that declare entities, so a file cannot reach other files or grow without bound.
#include "Platform/CoreFoundation/CFInternal.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace
{
// Both Parse and Write throw once the depth passes this, with the root value at depth 0, so
// recursion stays bounded even for a crafted file.
constexpr int kMaxDepth = 128;

// Thrown by the reading and also the writing helpers; the two public entry points catch it.
// Reading turns it into an error string, and writing turns it into a null result.
struct ParseError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

const char* Name(const xmlNode* n)
{
    return reinterpret_cast<const char*>(n->name);
}

bool IsElement(const xmlNode* n, const char* name)
{
    return n->type == XML_ELEMENT_NODE && std::strcmp(Name(n), name) == 0;
}

// Comments, processing instructions and text made only of space, tab, CR or LF count as ignorable;
// so does a text node with null content. CDATA is not ignorable, so Elements refuses it.
bool IsIgnorable(const xmlNode* n)
{
    if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE)
        return true;
    if (n->type != XML_TEXT_NODE)
        return false;
    for (const xmlChar* p = n->content; p && *p; ++p)
        if (!std::strchr(" \t\r\n", *p))
            return false;
    return true;
}

// The element children of n, with white space and comments between them skipped.
std::vector<const xmlNode*> Elements(const xmlNode* n)
{
    // Any child that is neither ignorable nor an element throws, so non-blank text between values,
    // CDATA or an entity reference makes the whole document fail.
    std::vector<const xmlNode*> out;
    for (const xmlNode* c = n->children; c; c = c->next)
    {
        if (IsIgnorable(c))
            continue;
        if (c->type != XML_ELEMENT_NODE)
            throw ParseError(std::string("unexpected text in <") + Name(n) + ">");
        out.push_back(c);
    }
    return out;
}

// Text and CDATA children are joined, and comments or processing instructions between them are
// dropped, so "ab<!--x-->cd" gives "abcd". An element child throws.
std::string Text(const xmlNode* n)
{
    std::string out;
    for (const xmlNode* c = n->children; c; c = c->next)
    {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += reinterpret_cast<const char*>(c->content ? c->content : BAD_CAST "");
        else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE)
            throw ParseError(std::string("<") + Name(n) + "> holds more than text");
    }
    return out;
}

// For "  12 ", b is 2 and e is 3, so the substring has length 3 - 2 + 1 = 2, giving "12". A string
// of only blanks gives an empty result.
std::string Trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Each digit adds 6 bits to acc, and a byte is emitted whenever 8 or more are held. For "AQ" the
// digits are 0 and 16, so after the second digit bits is 12 and then 4, and (0<<6|16)>>4 gives the
// byte 1. Left-over bits under 8 are dropped. The padding count is not checked, but a digit after
// '=' throws. Bits shifted out of the 32-bit acc do not matter, because only the 8 bits above the
// left-over ones are kept.
std::vector<UInt8> DecodeBase64(const std::string& text)
{
    std::vector<UInt8> out;
    uint32_t acc = 0;
    int bits = 0;
    bool bPadding = false;
    for (char c : text)
    {
        if (std::strchr(" \t\r\n", c))
            continue;
        if (c == '=')
        {
            bPadding = true;
            continue;
        }
        int v = Base64Value(c);
        if (v < 0 || bPadding)
            throw ParseError("bad base64 data");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<UInt8>(acc >> bits));
        }
    }
    return out;
}

// Every 3 bytes become 4 digits, and a short last group is padded with '='. The single byte 1
// gives v = 0x010000, whose digits 0 and 16 give "AQ", then "==".
std::string EncodeBase64(const std::vector<UInt8>& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// Owns a reference while a value is being built, so a parse error frees what was made.
struct Owned
{
    CFTypeRef p = nullptr;
    explicit Owned(CFTypeRef v) : p(v) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (p)
            CFRelease(p);
    }
    // Hands the reference to the caller, so the destructor no longer releases it; call it only
    // once the value is complete.
    CFTypeRef Take()
    {
        CFTypeRef v = p;
        p = nullptr;
        return v;
    }
};

// Each element becomes a new object holding one reference for the caller. bMutable reaches every
// nested dictionary and array, while strings, numbers and data are made the same either way.
CFTypeRef Parse(const xmlNode* n, bool bMutable, int depth)
{
    if (depth > kMaxDepth)
        throw ParseError("nested too deeply");
    if (IsElement(n, "dict"))
    {
        // Held by Owned until Take, so a throw in any later entry releases the dictionary together
        // with the pairs already set.
        Owned dict(new __CFDictionary(bMutable));
        auto items = Elements(n);
        if (items.size() % 2)
            throw ParseError("a <dict> key has no value");
        // Items alternate between key and value. A repeated key goes through Set, which replaces
        // the equal key in its first place, so the last value wins at the first position.
        for (size_t i = 0; i < items.size(); i += 2)
        {
            if (!IsElement(items[i], "key"))
                throw ParseError("a <dict> entry does not start with <key>");
            std::string key = Text(items[i]);
            if (!VTCFIsValidUTF8(key.data(), key.size()))
                throw ParseError("a key is not UTF-8");
            Owned k(VTCFStringCreate(key));
            Owned v(Parse(items[i + 1], bMutable, depth + 1));
            // Set retains its own copy, and k and v release theirs at the end of the iteration, so
            // the dictionary ends up as the only owner.
            static_cast<__CFDictionary*>(const_cast<void*>(dict.p))->Set(k.p, v.p);
        }
        return dict.Take();
    }
    if (IsElement(n, "array"))
    {
        Owned array(new __CFArray(bMutable));
        for (const xmlNode* item : Elements(n))
            static_cast<__CFArray*>(const_cast<void*>(array.p))->m_values.push_back(Parse(item, bMutable, depth + 1));
        return array.Take();
    }
    if (IsElement(n, "string"))
    {
        std::string s = Text(n);
        if (!VTCFIsValidUTF8(s.data(), s.size()))
            throw ParseError("a string is not UTF-8");
        return VTCFStringCreate(std::move(s));
    }
    if (IsElement(n, "integer"))
    {
        std::string s = Trimmed(Text(n));
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" reads as 8. The empty
        // check is needed because strtoll on "" leaves end at the terminator and returns 0. The
        // text is trimmed first because trailing blanks would otherwise leave *end non-zero.
        long long v = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end || errno == ERANGE)
            throw ParseError("bad <integer>");
        int64_t i = v;
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &i);
    }
    if (IsElement(n, "real"))
    {
        std::string s = Trimmed(Text(n));
        char* end = nullptr;
        // strtod also accepts "nan" and "+infinity" or "-infinity", which are the forms Write
        // produces, so such values read back.
        double d = std::strtod(s.c_str(), &end);
        if (s.empty() || *end)
            throw ParseError("bad <real>");
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
    }
    if (IsElement(n, "true") || IsElement(n, "false"))
    {
        // Elements throws on non-blank text as well, so "<true>x</true>" fails with the
        // unexpected-text message rather than this one.
        if (!Elements(n).empty())
            throw ParseError("a boolean has content");
        return IsElement(n, "true") ? kCFBooleanTrue : kCFBooleanFalse;
    }
    if (IsElement(n, "data"))
        return new __CFData(DecodeBase64(Text(n)));
    throw ParseError(std::string("unsupported element <") + Name(n) + ">");
}

// Appends value as a child element of parent. A type that is not a property-list type, or a
// dictionary key that is not a string, throws ParseError, which CFPropertyListCreateXMLData turns
// into null.
void Write(xmlNode* parent, CFTypeRef value, int depth)
{
    if (depth > kMaxDepth)
        throw ParseError("nested too deeply");
    // xmlNewTextChild escapes the XML special characters in s, so keys and strings holding '<' or
    // '&' are written correctly.
    auto text = [&](const char* name, const std::string& s) {
        xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST s.c_str());
    };
    switch (CFGetTypeID(value))
    {
    case kVTCFDictionaryTypeID:
    {
        xmlNode* d = xmlNewChild(parent, nullptr, BAD_CAST "dict", nullptr);
        // Keys in sorted order, so that the same dictionary always gives the same file.
        std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
        static_cast<const __CFDictionary*>(value)->ForEach([&](CFTypeRef k, CFTypeRef v) {
            if (CFGetTypeID(k) != kVTCFStringTypeID)
                throw ParseError("a dictionary key is not a string");
            entries.emplace_back(k, v);
        });
        // std::string compares bytes as unsigned char, so keys are sorted in UTF-8 byte order and
        // the output does not depend on insertion order.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return VTCFStringText(static_cast<CFStringRef>(a.first), "") <
                   VTCFStringText(static_cast<CFStringRef>(b.first), "");
        });
        for (const auto& e : entries)
        {
            xmlNewTextChild(d, nullptr, BAD_CAST "key",
                            BAD_CAST VTCFStringText(static_cast<CFStringRef>(e.first), "").c_str());
            Write(d, e.second, depth + 1);
        }
        break;
    }
    case kVTCFArrayTypeID:
    {
        xmlNode* a = xmlNewChild(parent, nullptr, BAD_CAST "array", nullptr);
        for (CFTypeRef v : static_cast<const __CFArray*>(value)->m_values)
            Write(a, v, depth + 1);
        break;
    }
    case kVTCFStringTypeID: text("string", VTCFStringText(static_cast<CFStringRef>(value), "")); break;
    case kVTCFNumberTypeID:
    {
        auto n = static_cast<CFNumberRef>(value);
        char buf[64];
        if (CFNumberIsFloatType(n))
        {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            // NaN and infinities get words that strtod reads back. %.17g gives enough digits for
            // every finite double to read back to the same value, so 0.1 is written as
            // 0.10000000000000001.
            if (std::isnan(d))
                std::snprintf(buf, sizeof buf, "nan");
            else if (std::isinf(d))
                std::snprintf(buf, sizeof buf, d > 0 ? "+infinity" : "-infinity");
            else
                std::snprintf(buf, sizeof buf, "%.17g", d);
            text("real", buf);
        }
        else
        {
            int64_t i = 0;
            // Every number that is not a float is written through its signed 64-bit value.
            CFNumberGetValue(n, kCFNumberSInt64Type, &i);
            std::snprintf(buf, sizeof buf, "%" PRId64, i);
            text("integer", buf);
        }
        break;
    }
    case kVTCFBooleanTypeID:
        // Booleans are written as empty elements, such as <true/>, which Parse accepts because
        // they have no children.
        xmlNewChild(parent, nullptr, BAD_CAST(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "true" : "false"),
                    nullptr);
        break;
    case kVTCFDataTypeID: text("data", EncodeBase64(static_cast<const __CFData*>(value)->m_bytes)); break;
    default: throw ParseError("the object cannot be part of a property list");
    }
}

// Frees the libxml2 tree on every path out of the two public functions, including exceptions.
struct Document
{
    xmlDoc* p;
    explicit Document(xmlDoc* d) : p(d) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document()
    {
        if (p)
            xmlFreeDoc(p);
    }
};
}  // namespace

// Any mutabilityOption other than kCFPropertyListImmutable makes every dictionary and array in the
// result mutable.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags mutabilityOption,
                                                  CFStringRef* errorString)
{
    if (errorString)
        *errorString = nullptr;
    auto fail = [&](const std::string& why) -> CFPropertyListRef {
        if (errorString)
            *errorString = VTCFStringCreate(VTCFIsValidUTF8(why.data(), why.size()) ? why : "invalid property list");
        return nullptr;
    };
    const auto* data = VTCFCast<const __CFData>(xmlData, kVTCFDataTypeID, "CFPropertyListCreateFromXMLData");
    // libxml2 wants its set-up done once before threads use it.
    static std::once_flag s_init;
    std::call_once(s_init, [] { xmlInitParser(); });
    // xmlReadMemory takes an int size, so anything above INT_MAX is refused before the cast.
    if (data->m_bytes.size() > 0x7fffffff)
        return fail("too large");
    Document doc(xmlReadMemory(reinterpret_cast<const char*>(data->m_bytes.data()),
                               static_cast<int>(data->m_bytes.size()), "plist.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc.p)
        return fail("not well-formed XML");
    // Only entity declarations in the internal subset are refused; a DOCTYPE without them passes.
    if (doc.p->intSubset && doc.p->intSubset->entities)
        return fail("entity declarations are not allowed");
    const xmlNode* root = xmlDocGetRootElement(doc.p);
    if (!root)
        return fail("no root element");
    try
    {
        // The root may be a <plist> wrapper holding exactly one value, or a bare value element
        // read directly.
        if (IsElement(root, "plist"))
        {
            auto items = Elements(root);
            if (items.size() != 1)
                throw ParseError("<plist> must hold exactly one value");
            root = items[0];
        }
        return Parse(root, mutabilityOption != kCFPropertyListImmutable, 0);
    }
    catch (const ParseError& e)
    {
        return fail(e.what());
    }
    catch (const std::bad_alloc&)
    {
        return fail("out of memory");
    }
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef propertyList)
{
    if (!propertyList)
        VTCFRefuse("CFPropertyListCreateXMLData", "null object");
    Document doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "plist");
    xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
    xmlDocSetRootElement(doc.p, root);
    try
    {
        Write(root, propertyList, 0);
    }
    catch (const ParseError&)
    {
        return nullptr;
    }
    xmlChar* mem = nullptr;
    int size = 0;
    // The 1 asks libxml2 for indented output, which is larger than compact output;
    // CFPreferencesSynchronize measures this result against the file size limit.
    xmlDocDumpFormatMemoryEnc(doc.p, &mem, &size, "UTF-8", 1);
    if (!mem)
        return nullptr;
    // The libxml2 buffer is copied into a data object holding one reference for the caller, so it
    // can be freed at once.
    auto* out = new __CFData(std::vector<UInt8>(mem, mem + size));
    xmlFree(mem);
    return out;
}

// The result is kRead only when the file was read and parsed to a dictionary; a parse error, or a
// root of another type, becomes kFailed. kMissing and kRefused pass through from VTCFReadFile. The
// caller always receives a dictionary holding one reference, which is empty and immutable when the
// result is not kRead.
CFDictionaryRef VTCFReadDictionaryFile(const std::string& path, VTCFFileRead* pRead, std::string* pWhy)
{
    std::vector<UInt8> bytes;
    std::string why;
    VTCFFileRead read = VTCFReadFile(path, &bytes, &why);
    CFPropertyListRef plist = nullptr;
    if (read == VTCFFileRead::kRead)
    {
        CFDataRef data = new __CFData(std::move(bytes));
        CFStringRef error = nullptr;
        plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error);
        CFRelease(data);
        if (!plist || CFGetTypeID(plist) != kVTCFDictionaryTypeID)
        {
            read = VTCFFileRead::kFailed;
            // The parser's message is used when there is one; otherwise the file parsed to
            // something other than a dictionary.
            why = error ? VTCFStringText(error, "VTCFReadDictionaryFile") : "it holds no dictionary";
        }
        if (error)
            CFRelease(error);
    }
    if (pRead)
        *pRead = read;
    // pWhy is emptied on success, so a stale reason from an earlier call never survives.
    if (pWhy)
        *pWhy = read == VTCFFileRead::kRead ? std::string() : why;
    if (read == VTCFFileRead::kRead)
        return static_cast<CFDictionaryRef>(plist);
    if (plist)
        CFRelease(plist);
    return new __CFDictionary(false);
}
