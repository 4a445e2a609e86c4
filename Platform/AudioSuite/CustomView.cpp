// Custom views: frames, children made from descriptions, drawing and clicks.
#include <cstdio>
#include <cstring>

#include "Platform/AudioSuite/PlugInLibrary.h"

namespace
{

// "!<type>[('<four characters>')]": the type and the ID, or false.
bool ParseDescription(const char* psz, std::string* pType, OSType* pID)
{
    // A valid description looks like "!Dial[('abcd')]": the type must not be empty, and from '['
    // on exactly ten characters must follow, with the four ID characters at pOpen[3] to pOpen[6].
    if (!psz || psz[0] != '!')
        return false;
    const char* pOpen = std::strchr(psz, '[');
    if (!pOpen || pOpen == psz + 1 || std::strlen(pOpen) != 10 || std::strncmp(pOpen, "[('", 3) != 0 ||
        std::strcmp(pOpen + 7, "')]") != 0)
        return false;
    pType->assign(psz + 1, pOpen);
    OSType id = 0;
    // Packed big-endian, so the first character becomes the top byte of the OSType.
    for (int i = 3; i < 7; ++i)
        id = id << 8 | static_cast<unsigned char>(pOpen[i]);
    *pID = id;
    return true;
}

// Half-open: the left and top edges are inside, the right and bottom edges are not.
bool Inside(const Rect& r, int16_t h, int16_t v) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

// Nothing a plug-in's view throws goes back to the host.
template <class Call>
void Guarded(Call call)
{
    try
    {
        call();
    }
    catch (...)
    {
    }
}

}

CCustomView::CCustomView() { VTASCountLiveObject(1); }

CCustomView::~CCustomView() { VTASCountLiveObject(-1); }

void CCustomView::DrawContents(Rect*) {}

void CCustomView::MouseDown(EventRecord*) {}

void CCustomView::HostDraw()
{
    // Gives a rectangle in the view's own coordinates. A view with top 20, left 10, bottom 70,
    // right 110 gets {0, 0, 50, 100}.
    Rect own = {0, 0, static_cast<int16_t>(m_Rect.bottom - m_Rect.top), static_cast<int16_t>(m_Rect.right - m_Rect.left)};
    Guarded([&] { DrawContents(&own); });
    // Children draw after their parent, in the order they were added.
    for (const auto& pChild : m_Children)
        pChild->HostDraw();
}

CCustomView* CCustomView::FindAt(int16_t h, int16_t v)
{
    // h and v are in this view's parent's coordinates.
    if (!Inside(m_Rect, h, v))
        return nullptr;
    const int16_t lh = static_cast<int16_t>(h - m_Rect.left), lv = static_cast<int16_t>(v - m_Rect.top);
    // The last-added child, drawn last, is tried first. A point inside this view but in no child
    // returns this view.
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it)
        if (CCustomView* pFound = (*it)->FindAt(lh, lv))
            return pFound;
    return this;
}

bool CCustomView::HostMouseDown(const EventRecord& event, Point origin)
{
    // Moves the window point into this view's parent coordinates. With where.h 150, origin.h 100
    // and left 10, h becomes 60, which FindAt turns into 50 in the view's own coordinates.
    CCustomView* pView = FindAt(static_cast<int16_t>(event.where.h - origin.h + m_Rect.left),
                                static_cast<int16_t>(event.where.v - origin.v + m_Rect.top));
    if (!pView)
        return false;
    // The plug-in gets a copy, so its changes don't reach the caller's event.
    EventRecord copy = event;
    Guarded([&] { pView->MouseDown(&copy); });
    return true;
}

CCustomView* CCustomView::GetChild(int32_t i) const
{
    return i >= 0 && i < GetNumChildren() ? m_Children[static_cast<size_t>(i)].get() : nullptr;
}

CCustomView* CCustomView::CreateChild(const char* pszDescription, int16_t x, int16_t y, int16_t width, int16_t height,
                                      int32_t lFlags)
{
    std::string type;
    OSType id = 0;
    if (!ParseDescription(pszDescription, &type, &id))
    {
        std::fprintf(stderr, "AudioSuite library: cannot read the view description \"%s\"\n",
                     pszDescription ? pszDescription : "(null)");
        return nullptr;
    }
    // The view class is looked up by the parsed type. An unknown type returns null without a
    // message.
    const CEffectGroup* pGroup = CProcessGroupGetGroup();
    CCustomViewFactory pfnCreate = pGroup ? pGroup->FindCustomViewClass(type.c_str()) : nullptr;
    CCustomView* pChild = pfnCreate ? pfnCreate() : nullptr;
    if (!pChild)
        return nullptr;
    pChild->m_type = type;
    pChild->m_ID = id;
    pChild->m_lFlags = lFlags;
    // Rect fields are top, left, bottom, right. x 5, y 8, width 40, height 20 gives {8, 5, 28,
    // 45}.
    pChild->m_Rect = {y, x, static_cast<int16_t>(y + height), static_cast<int16_t>(x + width)};
    // m_Children owns the child from here, and the pointer returned is only borrowed.
    m_Children.emplace_back(pChild);
    return pChild;
}
