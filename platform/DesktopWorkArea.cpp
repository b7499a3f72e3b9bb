/*
 * Computes a monitor's usable area by asking the X server directly, when Qt runs on xcb and the
 * build has xcb; other builds always return none. It reads the strut of each managed client
 * window, removes from the monitor every panel band that overlaps it, then narrows the result to
 * the current desktop's _NET_WORKAREA edge by edge, skipping an edge that a panel on another
 * monitor explains. Each call opens and closes its own connection.
 */
#include "platform/DesktopWorkArea.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef KESTRUNE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

#ifdef KESTRUNE_HAVE_XCB

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// only_if_exists is 1, so a name the server does not know gives XCB_ATOM_NONE, and values then
// returns nothing for it.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a property of the given type; none when it is not set.
std::vector<uint32_t> values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // Reads up to 4096 32-bit values from offset 0 without deleting the property.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, type, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is counted in bytes, hence the division by four.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// A panel's reservation as _NET_WM_STRUT_PARTIAL tells it (left, right, top, bottom, then the first and last
// pixel of each edge's band); _NET_WM_STRUT reserves each edge's whole length.
struct Strut {
    uint32_t edge[4] = {};
    uint32_t band[8] = {};
};

// The monitor less what the struts reserve on it, for a root window of root's size.
QRect lessStruts(QRect area, const QRect& monitor, const QSize& root, const std::vector<Strut>& struts)
{
    // Each reservation can only shrink area: its left and top only grow, its right and bottom only
    // fall, never undoing an earlier strut.
    for (const Strut& strut : struts) {
        const auto reserved = [&](int i) -> QRect {
            const int size = static_cast<int>(strut.edge[i]);
            const int from = static_cast<int>(strut.band[2 * i]);
            const int to = static_cast<int>(strut.band[2 * i + 1]);
            if (size <= 0 || to < from)
                return QRect();
            switch (i) {
            case 0: return QRect(0, from, size, to - from + 1);
            case 1: return QRect(root.width() - size, from, size, to - from + 1);
            case 2: return QRect(from, 0, to - from + 1, size);
            default: return QRect(from, root.height() - size, to - from + 1, size);
            }
        };
        for (int i = 0; i < 4; ++i) {
            // Example: a 48-pixel left panel over rows 0 to 1079 reserves QRect(0, 0, 48, 1080);
            // on a 1920x1080 monitor at the origin area's left becomes 48, while a monitor to its
            // right does not intersect it and is unchanged.
            const QRect taken = reserved(i) & monitor;
            if (taken.isEmpty())
                continue;
            if (i == 0)
                area.setLeft(std::max(area.left(), taken.right() + 1));
            else if (i == 1)
                area.setRight(std::min(area.right(), taken.left() - 1));
            else if (i == 2)
                area.setTop(std::max(area.top(), taken.bottom() + 1));
            else
                area.setBottom(std::min(area.bottom(), taken.top() - 1));
        }
    }
    return area;
}

}  // namespace

std::optional<QRect> desktopWorkArea(const QRect& monitor)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || monitor.isEmpty())
        return std::nullopt;
    int screenNumber = 0;
    // A null display name takes the DISPLAY environment variable; screenNumber receives that
    // display's default screen.
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the default screen's root; a number past the server's screens leaves rem at 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    const QSize rootSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
    xcb_connection_t* c = connection.get();

    std::vector<Strut> struts;
    const xcb_atom_t partialAtom = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strutAtom = atom(c, "_NET_WM_STRUT");
    for (const uint32_t client : values(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        Strut strut;
        const std::vector<uint32_t> partial = values(c, client, partialAtom, XCB_ATOM_CARDINAL);
        // The partial form needs all twelve values; otherwise the four-value form is used, and a
        // client with neither reserves nothing.
        if (partial.size() >= 12) {
            std::copy(partial.begin(), partial.begin() + 4, strut.edge);
            std::copy(partial.begin() + 4, partial.begin() + 12, strut.band);
        } else {
            const std::vector<uint32_t> whole = values(c, client, strutAtom, XCB_ATOM_CARDINAL);
            if (whole.size() < 4)
                continue;
            std::copy(whole.begin(), whole.begin() + 4, strut.edge);
            const uint32_t lastRow = static_cast<uint32_t>(rootSize.height() - 1);
            const uint32_t lastColumn = static_cast<uint32_t>(rootSize.width() - 1);
            // The whole-length band: rows 0 to the last row for left and right, columns 0 to the
            // last column for top and bottom.
            const uint32_t bands[8] = {0, lastRow, 0, lastRow, 0, lastColumn, 0, lastColumn};
            std::copy(bands, bands + 8, strut.band);
        }
        struts.push_back(strut);
    }

    // The work area of the current desktop: one rectangle over all monitors, so an edge of it may come from a
    // panel on another monitor.
    const std::vector<uint32_t> desktop = values(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    const std::vector<uint32_t> areas = values(c, root, atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // _NET_WORKAREA holds four values per desktop; without a current desktop the first desktop's
    // are used.
    const size_t at = 4 * (desktop.empty() ? 0 : desktop.front());
    // Neither struts nor a work area for this desktop means the window manager tells nothing.
    if (struts.empty() && areas.size() < at + 4)
        return std::nullopt;
    QRect area = lessStruts(monitor, monitor, rootSize, struts);
    if (areas.size() >= at + 4) {
        const QRect whole(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]), static_cast<int>(areas[at + 2]),
                          static_cast<int>(areas[at + 3]));
        // Where it ends, counted from the root window's edge as struts are: left, right, top, bottom.
        const int edge[4] = {whole.left(), rootSize.width() - 1 - whole.right(), whole.top(),
                             rootSize.height() - 1 - whole.bottom()};
        const auto elsewhere = [&](int i) {
            return std::any_of(struts.cbegin(), struts.cend(), [&](const Strut& strut) {
                // A strut comes from elsewhere when it reserves exactly this edge's distance and
                // leaves this monitor untouched.
                return static_cast<int>(strut.edge[i]) == edge[i] &&
                       lessStruts(monitor, monitor, rootSize, {strut}) == monitor;
            });
        };
        // Example: two 1920x1080 monitors side by side with a 40-pixel bottom panel only on the
        // right one; the work area's bottom is 1039, so edge[3] is 40 and matches that strut, and
        // the left monitor keeps its bottom row 1079.
        if (!elsewhere(0))
            area.setLeft(std::max(area.left(), whole.left()));
        if (!elsewhere(1))
            area.setRight(std::min(area.right(), whole.right()));
        if (!elsewhere(2))
            area.setTop(std::max(area.top(), whole.top()));
        if (!elsewhere(3))
            area.setBottom(std::min(area.bottom(), whole.bottom()));
    }
    // A monitor wholly covered by reservations gives none rather than an empty rectangle.
    if (area.isEmpty())
        return std::nullopt;
    return area;
}

#else

std::optional<QRect> desktopWorkArea(const QRect&)
{
    return std::nullopt;
}

#endif

}  // namespace platform
