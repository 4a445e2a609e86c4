// What a message shows of a text it quotes back: in double quotes, and, where it was cut, how long the
// whole text was. Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) of "..." + string + "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vttest
{

// "shown", or "shown"... (N bytes in all) for a text of N bytes cut to what is shown.
inline std::string QuotedAs(std::string_view shown, size_t cutFrom = 0)
{
    std::string text;
    text.append("\"").append(shown).append("\"");
    if (cutFrom > 0)
        text.append("... (").append(std::to_string(cutFrom)).append(" bytes in all)");
    return text;
}

}  // namespace vttest
