// A small JSON reader for tests that check the window system's dumps: objects, arrays, strings (with
// \" \\ \n \t \uXXXX below 0x80), numbers, true, false and null. Malformed text gives a null value
// with ok() false.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vttest
{
// Each value owns its children by value: array items in m_items, object fields in m_fields.
// Lookups that miss return a shared null value, so chains such as j["a"][2]["b"] can be written
// without checking each step.
class CJson
{
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    static CJson Parse(const std::string& text)
    {
        size_t i = 0;
        CJson v = Value(text, i);
        Skip(text, i);
        // Text left after the first value and trailing whitespace spoils the whole parse: for "1
        // 2", Value stops at index 1, Skip moves to 2, and 2 is not 3, so the result is Bad.
        if (i != text.size())
            v = Bad();
        return v;
    }

    bool ok() const { return m_ok; }
    Type type() const { return m_type; }
    bool boolean() const { return m_bool; }
    double number() const { return m_number; }
    const std::string& str() const { return m_string; }
    // Any type that is not an array reports the field count, which is 0 for scalars.
    size_t size() const { return m_type == Type::Array ? m_items.size() : m_fields.size(); }
    const CJson& operator[](size_t i) const { return i < m_items.size() ? m_items[i] : Missing(); }
    const CJson& operator[](const std::string& key) const
    {
        auto it = m_fields.find(key);
        return it == m_fields.end() ? Missing() : it->second;
    }
    bool has(const std::string& key) const { return m_fields.count(key) != 0; }
    const std::vector<CJson>& items() const { return m_items; }

private:
    static const CJson& Missing()
    {
        // One shared default instance: type Null, with ok() true.
        static const CJson s_missing;
        return s_missing;
    }
    static CJson Bad()
    {
        CJson v;
        v.m_ok = false;
        return v;
    }
    static void Skip(const std::string& t, size_t& i)
    {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t'))
            ++i;
    }
    // Advances i only on a full match, so failed tries can be chained from the same position, as
    // Value does with "true" then "false".
    static bool Word(const std::string& t, size_t& i, const char* w)
    {
        std::string s(w);
        if (t.compare(i, s.size(), s) != 0)
            return false;
        i += s.size();
        return true;
    }
    static bool String(const std::string& t, size_t& i, std::string* out)
    {
        if (i >= t.size() || t[i] != '"')
            return false;
        // Starts with i on the opening quote and appends the decoded characters to *out.
        for (++i; i < t.size() && t[i] != '"'; ++i)
        {
            if (t[i] != '\\')
            {
                *out += t[i];
                continue;
            }
            // A backslash that is the last character of the text leaves the string unterminated.
            if (++i >= t.size())
                return false;
            char c = t[i];
            if (c == 'n')
                *out += '\n';
            else if (c == 't')
                *out += '\t';
            else if (c == 'u' && i + 4 < t.size())
            {
                *out += static_cast<char>(std::strtol(t.substr(i + 1, 4).c_str(), nullptr, 16));
                // Together with the loop's ++i, this moves i past the last hex digit.
                i += 4;
            }
            else
                *out += c;
        }
        // True only if the closing quote was found, and in that case i is moved past it: for "ab"
        // at 0, the loop stops at i 3, and 3 < 4 leaves i at 4.
        return i++ < t.size();
    }
    static CJson Value(const std::string& t, size_t& i)
    {
        Skip(t, i);
        CJson v;
        if (i >= t.size())
            return Bad();
        char c = t[i];
        if (c == '{' || c == '[')
        {
            bool bObject = c == '{';
            v.m_type = bObject ? Type::Object : Type::Array;
            ++i;
            Skip(t, i);
            // An empty container returns at once, before the element loop.
            if (i < t.size() && t[i] == (bObject ? '}' : ']'))
                return ++i, v;
            for (;;)
            {
                std::string key;
                if (bObject)
                {
                    Skip(t, i);
                    if (!String(t, i, &key))
                        return Bad();
                    Skip(t, i);
                    if (i >= t.size() || t[i++] != ':')
                        return Bad();
                }
                CJson item = Value(t, i);
                // An inner failure becomes Bad at every level, so one error anywhere makes the
                // root fail.
                if (!item.ok())
                    return Bad();
                if (bObject)
                    v.m_fields[key] = item;
                else
                    v.m_items.push_back(item);
                Skip(t, i);
                if (i < t.size() && t[i] == ',')
                {
                    ++i;
                    // After a comma the loop expects another element, so "[1,]" fails: Value meets
                    // ']', strtod reads nothing, and the result is Bad.
                    continue;
                }
                if (i < t.size() && t[i] == (bObject ? '}' : ']'))
                    return ++i, v;
                return Bad();
            }
        }
        if (c == '"')
        {
            v.m_type = Type::String;
            return String(t, i, &v.m_string) ? v : Bad();
        }
        if (Word(t, i, "true") || Word(t, i, "false"))
        {
            v.m_type = Type::Bool;
            // Word has already moved i past the word matched, so its last two letters tell the two
            // apart: "true" ends in "ue", "false" in "se".
            v.m_bool = t[i - 1] == 'e' && t[i - 2] == 'u';
            return v;
        }
        if (Word(t, i, "null"))
            return v;
        char* end = nullptr;
        // Anything that is not a container, string or word is tried as a number; if strtod reads
        // no characters the value is Bad, otherwise i moves to where it stopped.
        v.m_number = std::strtod(t.c_str() + i, &end);
        if (end == t.c_str() + i)
            return Bad();
        i = static_cast<size_t>(end - t.c_str());
        v.m_type = Type::Number;
        return v;
    }

    // Only Bad() sets this to false; a default value, Missing() included, reports ok().
    bool m_ok = true;
    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0;
    std::string m_string;
    std::vector<CJson> m_items;
    std::map<std::string, CJson> m_fields;
};
}  // namespace vttest
