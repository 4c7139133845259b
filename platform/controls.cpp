// The standard controls: buttons (with automatic radio groups), statics,
// entry fields, list boxes, combination boxes, spin buttons and sliders.
// Each keeps its state in the model; notifications go to the owner as
// WM_CONTROL (id, code) and are sent, so the owner sees them at once.
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include "platform/pm_internal.h"

using namespace pm;

namespace {
// Turns the spin button's text back into a number. With an array the value is the index of the
// exactly matching entry, so with "Mon" and "Tue" the text "Tue" gives 1. If nothing matches, *ok
// is false and the last stored value comes back. The caller must hold pm::lock and do its own
// range check.
LONG SpinValueOfText(const Window* w, bool* ok) {
    if (!w->spinArray.empty()) {
        for (size_t i = 0; i < w->spinArray.size(); i++)
            if (w->spinArray[i] == w->text) {
                *ok = true;
                return (LONG)i;
            }
        *ok = false;
        return w->spinValue;
    }
    const char* s = w->text.c_str();
    char* end;
    // The end pointer tells a full number from a partial one: "12" ends on the terminator and is
    // accepted, "12a" stops at the a, and an empty text leaves end equal to s. The last two set
    // *ok to false, and the returned number must then not be used.
    long v = strtol(s, &end, 10);
    *ok = end != s && *end == 0;
    return (LONG)v;
}

// The reverse of SpinValueOfText: value to text. An index outside the array gives an empty text
// instead of reading past the end. Without an array the value is printed in decimal.
std::string SpinText(const Window* w, LONG v) {
    if (!w->spinArray.empty()) return (v >= 0 && (size_t)v < w->spinArray.size()) ? w->spinArray[(size_t)v] : "";
    char buf[24];
    snprintf(buf, sizeof buf, "%ld", (long)v);
    return buf;
}

// Sets the control's text and says whether it changed; no lock held.
bool SetText(HWND hwnd, const std::string& text) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    // Equal text counts as no change, and callers rely on that: they notify the owner only when
    // this returns true, so setting the same text twice gives one notice. The changed flag set
    // below stays on until EM_QUERYCHANGED reads and clears it.
    if (!w || w->text == text) return false;
    w->text = text;
    w->changed = true;
    return true;
}

// The radio buttons of a button's group, in dialog order.
std::vector<HWND> RadioGroup(Window* w) {
    // Needs pm::lock held by the caller, since it follows window pointers and the parent's child
    // list. A button without a parent is a group of its own.
    std::vector<HWND> group;
    Window* p = Win(w->parent);
    if (!p) return {w->hwnd};
    auto& c = p->children;
    size_t me = std::find(c.begin(), c.end(), w->hwnd) - c.begin();
    size_t start = me;
    // Walks back from the button itself to the nearest window with WS_GROUP, or to the first child
    // if there is none. With children A (WS_GROUP), R1, R2, R3, B (WS_GROUP), a start at R2 goes
    // back to A. A button that carries WS_GROUP itself starts its own group.
    while (start > 0) {
        Window* s = Win(c[start]);
        if (s && (s->style & WS_GROUP)) break;
        start--;
    }
    for (size_t i = start; i < c.size(); i++) {
        Window* s = Win(c[i]);
        if (!s) continue;
        // The next WS_GROUP window ends the group. The test skips i == start, because the first
        // member normally carries that style itself and would otherwise end the group at once.
        if (i > start && (s->style & WS_GROUP)) break;
        ULONG bs = s->style & BS_PRIMARYSTYLES;
        // Windows of other kinds between the radio buttons are left out but do not end the group.
        // Plain and automatic radio buttons both count as members.
        if (s->kind == K_BUTTON && (bs == BS_RADIOBUTTON || bs == BS_AUTORADIOBUTTON)) group.push_back(c[i]);
    }
    return group;
}

// Takes pm::lock itself, so it must not be called with the lock held. A window that is gone gives
// 0.
ULONG PrimaryStyle(HWND hwnd) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    return w ? (w->style & BS_PRIMARYSTYLES) : 0;
}

bool ButtonIsAutoRadio(Window* w) { return (w->style & BS_PRIMARYSTYLES) == BS_AUTORADIOBUTTON; }

// Checks one radio button and clears the rest of its group.
void CheckInGroup(HWND hwnd) {
    // Windows whose check state really changes are collected under the lock, and the view hears of
    // them after it is released. A button that already had the right state causes no view update.
    std::vector<HWND> changed;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return;
        for (HWND h : RadioGroup(w)) {
            Window* r = Win(h);
            LONG want = h == hwnd ? 1 : 0;
            if (r->check != want) {
                r->check = want;
                changed.push_back(h);
            }
        }
    }
    for (HWND h : changed) ViewChanged(h, PMV_STATE);
}

// The common path for BM_CLICK, the space key and clicks from the view. It copies what it needs
// under the lock and then works unlocked, because the owner is notified synchronously and may send
// messages back that take pm::lock, which is a std::mutex and cannot be locked twice by one
// thread. A disabled button ignores the click.
void Click(HWND hwnd) {
    ULONG style, id;
    HWND owner;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || !w->enabled) return;
        style = w->style;
        id = w->id;
        owner = w->owner;
    }
    switch (style & BS_PRIMARYSTYLES) {
    case BS_PUSHBUTTON:
    case BS_USERBUTTON: {
        // BS_HELP is tested first, so it wins if BS_SYSCOMMAND is set as well. These buttons post
        // their message and return, so the owner handles it later from its queue and gets no
        // BN_CLICKED from here.
        ULONG msg = (style & BS_HELP) ? WM_HELP : (style & BS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
        if (owner) WinPostMsg(owner, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
        return;
    }
    case BS_AUTOCHECKBOX: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            // The window is looked up again because the lock was released after the first lookup,
            // and the window may have been destroyed since.
            Window* w = Win(hwnd);
            if (w) w->check = w->check ? 0 : 1;
        }
        ViewChanged(hwnd, PMV_STATE);
        break;
    }
    case BS_AUTO3STATE: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            // Cycles through the three states: 0, 1, 2 and back to 0.
            if (w) w->check = (w->check + 1) % 3;
        }
        ViewChanged(hwnd, PMV_STATE);
        break;
    }
    case BS_AUTORADIOBUTTON: CheckInGroup(hwnd); break;
    // Buttons that are not automatic keep their check state. The owner still gets BN_CLICKED below
    // and can set the state itself with BM_SETCHECK.
    default: break;
    }
    NotifyOwner(hwnd, BN_CLICKED);
}

// The arm stays on the scale's increments; a slider created without a
// scale (no SLDCDATA) only keeps it from going below 0.
LONG ClampArm(const Window* w, LONG pos) {
    if (pos < 0) return 0;
    // With 10 increments the positions are 0 to 9, so 12 becomes 9. A count of 0 means that no
    // scale is known and there is no upper bound.
    if (w->sliderIncrements > 0 && pos > w->sliderIncrements - 1) return w->sliderIncrements - 1;
    return pos;
}

void FocusNotice(HWND hwnd, MPARAM mp2, USHORT gain, USHORT lose) {
    // The low word of mp2 in WM_SETFOCUS is nonzero when the window gains the focus and zero when
    // it loses it. Each control passes its own pair of notice codes.
    NotifyOwner(hwnd, SHORT1FROMMP(mp2) ? gain : lose);
}

// ---- List state shared by list boxes and combination boxes
bool ItemLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// Returns the index where the item landed, or LIT_ERROR if the window is gone or where is an
// unknown negative code. Only the model changes here; the caller tells the view. A null text is
// stored as an empty one.
LONG InsertItem(HWND hwnd, LONG where, const char* text) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return LIT_ERROR;
    ListItem item;
    item.text = text ? text : "";
    auto& v = w->items;
    size_t pos;
    if (where == LIT_END) {
        pos = v.size();
    } else if (where == LIT_SORTASCENDING) {
        // The binary search expects the list to be in ascending order already, ignoring case.
        // upper_bound puts an equal item after the existing ones: "apple" inserted into "Apple",
        // "cherry" gets index 1.
        pos = std::upper_bound(v.begin(), v.end(), item,
                               [](const ListItem& a, const ListItem& b) { return ItemLess(a.text, b.text); }) -
              v.begin();
    } else if (where == LIT_SORTDESCENDING) {
        // The same search with the comparison turned round, for a list already in descending
        // order. Mixing sorted inserts with inserts at fixed positions can break the order the
        // search depends on.
        pos = std::upper_bound(v.begin(), v.end(), item,
                               [](const ListItem& a, const ListItem& b) { return ItemLess(b.text, a.text); }) -
              v.begin();
    } else if (where >= 0) {
        // An index past the end appends, so 9 in a list of three items becomes 3.
        pos = (size_t)where > v.size() ? v.size() : (size_t)where;
    } else {
        return LIT_ERROR;
    }
    v.insert(v.begin() + (long)pos, item);
    return (LONG)pos;
}

// Needs pm::lock held. In a list with multiple or extended selection, start is the item after
// which the search goes on, so a caller can walk the selection by passing back the last result:
// after 2 the search begins at 3. Single-selection lists and combination boxes ignore start and
// report their one selected item.
LONG QuerySelection(Window* w, LONG start) {
    bool multi = w->kind == K_LISTBOX && (w->style & (LS_MULTIPLESEL | LS_EXTENDEDSEL));
    LONG from = multi ? (start == LIT_FIRST ? 0 : start + 1) : 0;
    for (LONG i = from < 0 ? 0 : from; i < (LONG)w->items.size(); i++)
        if (w->items[(size_t)i].selected) return i;
    return LIT_NONE;
}

// Selects or deselects; returns false for a bad index. Sets *changed.
bool SelectItem(HWND hwnd, LONG index, bool select, bool* changed, std::string* text) {
    std::lock_guard<std::mutex> g(pm::lock);
    Window* w = Win(hwnd);
    if (!w) return false;
    *changed = false;
    bool multi = w->kind == K_LISTBOX && (w->style & (LS_MULTIPLESEL | LS_EXTENDEDSEL));
    // LIT_NONE clears the whole selection, whatever select says, and succeeds even on an empty
    // list. *text is left untouched on this path.
    if (index == LIT_NONE) {
        for (auto& it : w->items) {
            if (it.selected) *changed = true;
            it.selected = false;
        }
        return true;
    }
    if (index < 0 || (size_t)index >= w->items.size()) return false;
    // Selecting in a single-selection list also clears every other item in the same pass, which
    // keeps at most one selected. Deselecting, or any change in a multiple-selection list, touches
    // only the given item.
    if (select && !multi) {
        for (size_t i = 0; i < w->items.size(); i++) {
            bool want = (LONG)i == index;
            if (w->items[i].selected != want) *changed = true;
            w->items[i].selected = want;
        }
    } else {
        if (w->items[(size_t)index].selected != select) *changed = true;
        w->items[(size_t)index].selected = select;
    }
    if (text) *text = w->items[(size_t)index].text;
    return true;
}

// The list messages of list boxes and combination boxes; handled sets true.
MRESULT ListMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool* handled) {
    *handled = true;
    switch (msg) {
    case LM_INSERTITEM: {
        // The index travels in 16 bits. The SHORT cast restores its sign, so that the negative
        // LIT_ codes are recognized; without it -1 would arrive as 65535. The other list messages
        // read their index in the same way.
        LONG r = InsertItem(hwnd, (SHORT)SHORT1FROMMP(mp1), (const char*)mp2);
        if (r >= 0) ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG((ULONG)r);
    }
    case LM_DELETEITEM: {
        LONG left;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            LONG i = (SHORT)SHORT1FROMMP(mp1);
            // The bad-index return leaves before the view is told, and the inner scope releases
            // the lock on either path. On success the answer is the number of items left, so 0
            // means that the last one was deleted.
            if (!w || i < 0 || (size_t)i >= w->items.size()) return MRFROMLONG((ULONG)LIT_ERROR);
            w->items.erase(w->items.begin() + i);
            left = (LONG)w->items.size();
        }
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG((ULONG)left);
    }
    case LM_DELETEALL: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            w->items.clear();
            // The scroll position is reset along with the items, as the old top index would point
            // into a list that is now empty.
            w->topIndex = 0;
        }
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMCOUNT: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMLONG(w ? (ULONG)w->items.size() : 0);
    }
    case LM_QUERYITEMTEXT: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        LONG cch = SHORT2FROMMP(mp1);
        char* buf = (char*)mp2;
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || !buf || cch <= 0 || i < 0 || (size_t)i >= w->items.size()) {
            // When there is nothing to copy, a usable buffer still gets an empty string, so the
            // caller never reads stale text.
            if (buf && cch > 0) buf[0] = 0;
            return MRFROMLONG(0);
        }
        const std::string& t = w->items[(size_t)i].text;
        // One byte of the buffer is kept for the terminator. "Monday" with a buffer of 5 copies
        // "Mond" and returns 4, the length without the terminator. cch is at least 1 here, so the
        // subtraction cannot wrap.
        size_t n = std::min(t.size(), (size_t)cch - 1);
        memcpy(buf, t.data(), n);
        buf[n] = 0;
        return MRFROMLONG((ULONG)n);
    }
    case LM_QUERYITEMTEXTLENGTH: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || i < 0 || (size_t)i >= w->items.size()) return MRFROMLONG((ULONG)LIT_ERROR);
        return MRFROMLONG((ULONG)w->items[(size_t)i].text.size());
    }
    case LM_SETITEMTEXT: {
        {
            LONG i = (SHORT)SHORT1FROMMP(mp1);
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w || i < 0 || (size_t)i >= w->items.size()) return MRFROMLONG(FALSE);
            w->items[(size_t)i].text = mp2 ? (const char*)mp2 : "";
        }
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case LM_SETITEMHANDLE:
    case LM_QUERYITEMHANDLE: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || i < 0 || (size_t)i >= w->items.size()) return nullptr;
        if (msg == LM_SETITEMHANDLE) {
            w->items[(size_t)i].handle = LONGFROMMP(mp2);
            return MRFROMLONG(TRUE);
        }
        return MRFROMLONG(w->items[(size_t)i].handle);
    }
    case LM_SELECTITEM: {
        LONG i = (SHORT)SHORT1FROMMP(mp1);
        bool changed;
        std::string text;
        // mp2 decides between selecting and deselecting. changed and text are only filled in when
        // SelectItem succeeds, so a bad index must return here before either is read.
        if (!SelectItem(hwnd, i, mp2 != nullptr, &changed, &text)) return MRFROMLONG(FALSE);
        ViewChanged(hwnd, PMV_STATE);
        bool combo;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            combo = w && w->kind == K_COMBO;
        }
        if (combo) {
            // Picking an item in a combination box also copies it into the entry field. If the
            // field's text changed, the owner gets CBN_LBSELECT and then CBN_EFCHANGE; both come
            // after SetText, so an owner that queries the text while handling them sees the new
            // one.
            if (i != LIT_NONE && mp2 && SetText(hwnd, text)) {
                ViewChanged(hwnd, PMV_TEXT);
                NotifyOwner(hwnd, CBN_LBSELECT);
                NotifyOwner(hwnd, CBN_EFCHANGE);
            } else if (changed) {
                // The selection moved but the field already held that text, or the item was
                // deselected, so only the selection notice is sent.
                NotifyOwner(hwnd, CBN_LBSELECT);
            }
        } else if (changed) {
            NotifyOwner(hwnd, LN_SELECT);
        }
        return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return MRFROMLONG((ULONG)LIT_NONE);
        return MRFROMLONG((ULONG)QuerySelection(w, (SHORT)SHORT1FROMMP(mp1)));
    }
    case LM_SEARCHSTRING: {
        USHORT flags = SHORT1FROMMP(mp1);
        LONG start = (SHORT)SHORT2FROMMP(mp1);
        const char* s = (const char*)mp2;
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w || !s) return MRFROMLONG((ULONG)LIT_ERROR);
        size_t n = w->items.size();
        // The search starts after the given item and wraps round. With 5 items and start 2 the
        // order is 3, 4, 0, 1, 2, so the start item is tried last. A negative start begins at item
        // 0. An empty list never enters the loop, which also keeps the modulo from dividing by
        // zero.
        size_t from = start < 0 ? 0 : (size_t)start + 1;
        for (size_t k = 0; k < n; k++) {
            const std::string& t = w->items[(from + k) % n].text;
            bool cs = flags & LSS_CASESENSITIVE;
            bool hit;
            // The substring flag is tested before the prefix flag and wins if both are set. With
            // neither, the whole text must match. Case is ignored unless LSS_CASESENSITIVE is
            // given.
            if (flags & LSS_SUBSTRING) hit = cs ? t.find(s) != std::string::npos : strcasestr(t.c_str(), s) != nullptr;
            else if (flags & LSS_PREFIX) hit = cs ? t.compare(0, strlen(s), s) == 0 : strncasecmp(t.c_str(), s, strlen(s)) == 0;
            else hit = cs ? t == s : strcasecmp(t.c_str(), s) == 0;
            if (hit) return MRFROMLONG((ULONG)((from + k) % n));
        }
        return MRFROMLONG((ULONG)LIT_NONE);
    }
    case LM_SETTOPINDEX: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (w) w->topIndex = (SHORT)SHORT1FROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case LM_QUERYTOPINDEX: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMLONG(w ? (ULONG)w->topIndex : (ULONG)LIT_NONE);
    }
    case LM_SETITEMHEIGHT: return MRFROMLONG(TRUE);
    // Clearing handled tells ListBoxProc and ComboProc to go on with their own cases; the null
    // result is then ignored.
    default: *handled = false; return nullptr;
    }
}

void MoveListSelection(HWND hwnd, int delta) {
    LONG cur, count;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return;
        cur = QuerySelection(w, LIT_FIRST);
        count = (LONG)w->items.size();
    }
    if (count == 0) return;
    // With nothing selected, either arrow key selects item 0. Otherwise the move stops at the
    // ends: from item 2 of 3, moving down clamps back to 2 and no message is sent.
    LONG next = cur == LIT_NONE ? 0 : std::clamp<LONG>(cur + delta, 0, count - 1);
    // Going through LM_SELECTITEM gives the arrow keys the same notices and combination box text
    // update as any other selection. The message takes pm::lock, so the lock was released above.
    if (next != cur) WinSendMsg(hwnd, LM_SELECTITEM, MPFROMSHORT(next), MPFROMSHORT(TRUE));
}

// Entry-field typing for a headless WM_CHAR; returns false when not handled.
bool TypeChar(HWND hwnd, MPARAM mp1, MPARAM mp2, USHORT notice) {
    USHORT fs = SHORT1FROMMP(mp1);
    USHORT ch = SHORT1FROMMP(mp2);
    USHORT vk = SHORT2FROMMP(mp2);
    if (fs & KC_KEYUP) return false;
    std::string text;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        // A read-only field reports the key as not handled, so the caller passes it on to the
        // default procedure.
        if (!w || w->readOnly) return false;
        text = w->text;
        if ((fs & KC_VIRTUALKEY) && vk == VK_BACKSPACE) {
            if (!text.empty()) text.pop_back();
        } else if ((fs & KC_CHAR) && ch >= 32 && ch < 256 && !(fs & (KC_CTRL | KC_ALT))) {
            // A full field swallows the key: true means handled, though the text stays as it is
            // and no notice goes out. Backspace in an empty field ends the same way, through
            // SetText finding no difference.
            if ((LONG)text.size() >= w->textLimit) return true;
            text += (char)ch;
        } else {
            return false;
        }
    }
    if (SetText(hwnd, text)) {
        ViewChanged(hwnd, PMV_TEXT);
        NotifyOwner(hwnd, notice);
    }
    return true;
}
}  // namespace

namespace pm {

// Sets the starting state for each kind of control from its style, text and creation data. It
// takes no lock itself. Only the slider reads ctlData, which must then point to an SLDCDATA or be
// null; with null the increment count is left as it was.
void InitControl(Window* w, PVOID ctlData) {
    switch (w->kind) {
    case K_ENTRY:
    case K_MLE:
        w->textLimit = 32;
        w->readOnly = (w->style & ES_READONLY) != 0;
        break;
    case K_SPIN:
        w->textLimit = 11;
        w->readOnly = (w->style & SPBS_READONLY) != 0;
        // The text starts as a number, so that SpinValueOfText can parse it before any value has
        // been set.
        if (w->text.empty()) w->text = "0";
        break;
    case K_SLIDER:
        if (ctlData) w->sliderIncrements = ((SLDCDATA*)ctlData)->usScale1Increments;
        break;
    case K_STATIC:
        // An icon static's text names its pointer resource ("#991").
        if (((w->style & 0x1F) == SS_ICON || (w->style & 0x1F) == SS_SYSICON) && w->text.size() > 1 && w->text[0] == '#')
            w->icon = PointerForResource((ULONG)strtoul(w->text.c_str() + 1, nullptr, 10));
        break;
    default: break;
    }
}

// For callers that already hold pm::lock, where SetText would deadlock. Unlike SetText it does not
// compare first: the changed flag goes up even for equal text. text must not be null, as it is
// assigned to a std::string.
void SetTextLocked(Window* w, const char* text) {
    w->text = text;
    if (w->kind == K_ENTRY || w->kind == K_MLE || w->kind == K_SPIN || w->kind == K_COMBO) w->changed = true;
}

// 0 means that this kind has no text notice; PmViewTextEdited tests for it before notifying.
USHORT TextChangeNotice(Kind k) {
    switch (k) {
    case K_ENTRY:
    case K_MLE: return EN_CHANGE;
    case K_COMBO: return CBN_EFCHANGE;
    case K_SPIN: return SPBN_CHANGE;
    default: return 0;
    }
}

MRESULT EXPENTRY ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case BM_CLICK: Click(hwnd); return nullptr;
    case BM_SETCHECK: {
        LONG old;
        bool autoRadio;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            // The old state is saved before the overwrite because it is the message's result.
            // Unlike a click, setting the check by message does not notify the owner from here.
            old = w->check;
            w->check = SHORT1FROMMP(mp1);
            autoRadio = ButtonIsAutoRadio(w) && w->check;
        }
        // Checking an automatic radio button keeps its group to one checked button.
        if (autoRadio) CheckInGroup(hwnd);
        // CheckInGroup finds this button already checked and so reports only the others it
        // cleared. The button's own change is reported here.
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMSHORT(old);
    }
    case BM_QUERYCHECK: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMSHORT(w ? w->check : 0);
    }
    case BM_QUERYCHECKINDEX: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return MRFROMSHORT(-1);
        std::vector<HWND> group = RadioGroup(w);
        // The result counts radio buttons within the group from 0, not children of the dialog: in
        // a group of R1, R2, R3 with R3 checked it is 2. It is -1 when none is checked.
        for (size_t i = 0; i < group.size(); i++)
            if (Win(group[i])->check) return MRFROMSHORT(i);
        return MRFROMSHORT(-1);
    }
    case BM_SETHILITE:
    case BM_QUERYHILITE: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        bool old = w->hilite;
        if (msg == BM_SETHILITE) w->hilite = SHORT1FROMMP(mp1) != 0;
        return MRFROMSHORT(old);
    }
    case BM_SETDEFAULT: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            if (SHORT1FROMMP(mp1)) w->style |= BS_DEFAULT;
            else w->style &= ~BS_DEFAULT;
        }
        ViewChanged(hwnd, PMV_STYLE);
        return MRFROMLONG(TRUE);
    }
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT ch = SHORT1FROMMP(mp2);
        // The space key clicks on key down only, or each press would count twice. Push buttons are
        // left to the default procedure.
        if (!(fs & KC_KEYUP) && ch == ' ' && PrimaryStyle(hwnd) != BS_PUSHBUTTON) {
            Click(hwnd);
            return MRFROMLONG(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case SM_SETHANDLE: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            w->icon = LONGFROMMP(mp1);
        }
        ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG(TRUE);
    }
    case SM_QUERYHANDLE: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        return MRFROMLONG(w ? w->icon : 0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY EntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case EM_SETTEXTLIMIT: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        w->textLimit = SHORT1FROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        bool c = w->changed;
        // Reading the flag clears it, so a second query reports false until the text changes
        // again.
        w->changed = false;
        return MRFROMLONG(c);
    }
    case EM_SETREADONLY:
    case EM_QUERYREADONLY: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        bool old = w->readOnly;
        if (msg == EM_SETREADONLY) w->readOnly = SHORT1FROMMP(mp1) != 0;
        return MRFROMLONG(old);
    }
    case EM_SETSEL: return MRFROMLONG(TRUE);
    case EM_QUERYSEL: return nullptr;
    case WM_SETFOCUS: FocusNotice(hwnd, mp2, EN_SETFOCUS, EN_KILLFOCUS); return nullptr;
    case WM_CHAR:
        if (TypeChar(hwnd, mp1, mp2, EN_CHANGE)) return MRFROMLONG(TRUE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    bool handled;
    // The shared list messages get the first try. The result r counts only when handled is true,
    // since null is also a valid answer.
    MRESULT r = ListMessage(hwnd, msg, mp1, mp2, &handled);
    if (handled) return r;
    switch (msg) {
    case WM_SETFOCUS: FocusNotice(hwnd, mp2, LN_SETFOCUS, LN_KILLFOCUS); return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY)) {
            if (vk == VK_ENTER || vk == VK_NEWLINE) {
                NotifyOwner(hwnd, LN_ENTER);
                return MRFROMLONG(TRUE);
            }
            if (vk == VK_UP || vk == VK_DOWN) {
                MoveListSelection(hwnd, vk == VK_UP ? -1 : 1);
                return MRFROMLONG(TRUE);
            }
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY ComboProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    bool handled;
    MRESULT r = ListMessage(hwnd, msg, mp1, mp2, &handled);
    if (handled) return r;
    switch (msg) {
    case CBM_SHOWLIST:
    case CBM_ISLISTSHOWING: {
        bool old;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            old = w->listShowing;
            if (msg == CBM_SHOWLIST) w->listShowing = SHORT1FROMMP(mp1) != 0;
        }
        if (msg == CBM_SHOWLIST) ViewChanged(hwnd, PMV_STATE);
        return MRFROMLONG(old);
    }
    case CBM_HILITE: return MRFROMLONG(TRUE);
    case EM_SETTEXTLIMIT:
    case EM_QUERYCHANGED:
    case EM_SETREADONLY:
    // The entry field messages work on the same Window fields in a combination box, so EntryProc
    // serves both.
    case EM_QUERYREADONLY: return EntryProc(hwnd, msg, mp1, mp2);
    case WM_CHAR: {
        bool dropList;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            dropList = w && (w->style & CBS_DROPDOWNLIST);
        }
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && (vk == VK_UP || vk == VK_DOWN)) {
            MoveListSelection(hwnd, vk == VK_UP ? -1 : 1);
            return MRFROMLONG(TRUE);
        }
        // A drop-down list takes no typing, so its text changes by selection only. The arrow keys
        // are handled above for every combination box style.
        if (!dropList && TypeChar(hwnd, mp1, mp2, CBN_EFCHANGE)) return MRFROMLONG(TRUE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY SpinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case SPBM_SETLIMITS:
    case SPBM_OVERRIDESETLIMITS: {
        bool textChanged = false;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            w->spinHi = (LONG)LONGFROMMP(mp1);
            w->spinLo = (LONG)LONGFROMMP(mp2);
            // Limits given in the wrong order are swapped. std::clamp and the wrap-round
            // arithmetic in SPBM_SPINUP both need low not to exceed high.
            if (w->spinLo > w->spinHi) std::swap(w->spinLo, w->spinHi);
            // New limits end array mode, so values are numbers again. This must come before
            // SpinText below, which would otherwise look the value up in the old array.
            w->spinArray.clear();
            if (msg == SPBM_SETLIMITS) {
                // Only SPBM_SETLIMITS pulls the value into the new range: 50 with limits 0 to 10
                // becomes 10, and the text follows. SPBM_OVERRIDESETLIMITS leaves value and text
                // alone, even out of range.
                LONG v = std::clamp(w->spinValue, w->spinLo, w->spinHi);
                std::string t = SpinText(w, v);
                w->spinValue = v;
                if (t != w->text) w->text = t, textChanged = true;
            }
        }
        ViewChanged(hwnd, PMV_STATE | (textChanged ? PMV_TEXT : 0));
        if (textChanged) NotifyOwner(hwnd, SPBN_CHANGE);
        return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYLIMITS: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        // In array mode the limits are the index range, so five entries report 0 to 4. Either
        // pointer may be null.
        if (mp1) *(LONG*)mp1 = w->spinArray.empty() ? w->spinHi : (LONG)w->spinArray.size() - 1;
        if (mp2) *(LONG*)mp2 = w->spinArray.empty() ? w->spinLo : 0;
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETARRAY: {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            const char* const* arr = (const char* const*)mp1;
            ULONG n = LONGFROMMP(mp2);
            w->spinArray.clear();
            // The strings are copied, so the caller may free its array afterwards. A null array
            // leaves the list empty, which puts the control back on its numeric limits.
            for (ULONG i = 0; arr && i < n; i++) w->spinArray.push_back(arr[i] ? arr[i] : "");
            w->spinValue = 0;
            w->text = SpinText(w, 0);
        }
        ViewChanged(hwnd, PMV_STATE | PMV_TEXT);
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETCURRENTVALUE: {
        LONG v = (LONG)LONGFROMMP(mp1);
        std::string t;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            LONG lo = w->spinArray.empty() ? w->spinLo : 0;
            LONG hi = w->spinArray.empty() ? w->spinHi : (LONG)w->spinArray.size() - 1;
            // A value out of range is refused, not clamped, and nothing changes. In array mode the
            // value is an index.
            if (v < lo || v > hi) return MRFROMLONG(FALSE);
            w->spinValue = v;
            t = SpinText(w, v);
        }
        if (SetText(hwnd, t)) {
            ViewChanged(hwnd, PMV_TEXT | PMV_STATE);
            NotifyOwner(hwnd, SPBN_CHANGE);
        }
        return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYVALUE: {
        USHORT how = SHORT2FROMMP(mp2);
        bool restored = false;
        LONG v;
        bool valid;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return MRFROMLONG(FALSE);
            bool ok;
            // The text may have been typed since the value was last stored, so it is parsed here.
            // The message's result says whether it was a valid value within range, whatever is
            // returned through mp1.
            LONG typed = SpinValueOfText(w, &ok);
            LONG lo = w->spinArray.empty() ? w->spinLo : 0;
            LONG hi = w->spinArray.empty() ? w->spinHi : (LONG)w->spinArray.size() - 1;
            valid = ok && typed >= lo && typed <= hi;
            if (how == SPBQ_DONOTUPDATE) {
                // SPBQ_DONOTUPDATE reports what the text says, even out of range, and leaves the
                // stored value alone. Text that does not parse yields the stored value.
                v = ok ? typed : w->spinValue;
            } else if (valid) {
                w->spinValue = typed;
                v = typed;
            } else {
                v = w->spinValue;
                // Invalid text is put back to the last stored value only with SPBQ_ALWAYSUPDATE.
                // Any other mode leaves it in the field and just returns the stored value.
                if (how == SPBQ_ALWAYSUPDATE) {
                    w->text = SpinText(w, v);
                    restored = true;
                }
            }
        }
        // The lock is released by now. The low word of mp2 is the buffer length: above 0, mp1
        // receives text, including any text just restored; at 0, mp1 must point to a LONG.
        if (mp1) {
            if (SHORT1FROMMP(mp2) > 0) {
                // A buffer was given for the text.
                WinQueryWindowText(hwnd, SHORT1FROMMP(mp2), (PCH)mp1);
            } else {
                *(LONG*)mp1 = v;
            }
        }
        if (restored) ViewChanged(hwnd, PMV_TEXT);
        return MRFROMLONG(valid);
    }
    case SPBM_SPINUP:
    case SPBM_SPINDOWN: {
        LONG steps = (LONG)LONGFROMMP(mp1);
        if (steps <= 0) steps = 1;
        std::string t;
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            LONG lo = w->spinArray.empty() ? w->spinLo : 0;
            LONG hi = w->spinArray.empty() ? w->spinHi : (LONG)w->spinArray.size() - 1;
            // Spinning wraps round at both ends, counted as an offset from the low limit. With 0
            // to 10 the range is 11: up from 10 gives 11 % 11 = 0. The arithmetic is 64-bit
            // because hi - lo + 1 can exceed a LONG.
            int64_t range = (int64_t)hi - lo + 1;
            int64_t v = (int64_t)w->spinValue - lo + (msg == SPBM_SPINUP ? steps : -steps);
            v %= range;
            // In C++ the remainder takes the sign of the dividend. Down from 0 in the range 0 to
            // 10 gives -1 % 11 = -1, and adding 11 makes it 10.
            if (v < 0) v += range;
            w->spinValue = (LONG)(v + lo);
            t = SpinText(w, w->spinValue);
        }
        if (SetText(hwnd, t)) {
            ViewChanged(hwnd, PMV_TEXT | PMV_STATE);
            NotifyOwner(hwnd, SPBN_CHANGE);
        }
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETTEXTLIMIT: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (w) w->textLimit = SHORT1FROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETMASTER: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (w) w->spinMaster = HWNDFROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case WM_SETFOCUS: FocusNotice(hwnd, mp2, SPBN_SETFOCUS, SPBN_KILLFOCUS); return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && (vk == VK_UP || vk == VK_DOWN)) {
            // The arrow keys act as one complete spin. The step is sent first, so the value is
            // already new when the owner gets the arrow notice and the end of the spin.
            WinSendMsg(hwnd, vk == VK_UP ? SPBM_SPINUP : SPBM_SPINDOWN, MPFROMLONG(1), nullptr);
            NotifyOwner(hwnd, vk == VK_UP ? SPBN_UPARROW : SPBN_DOWNARROW);
            NotifyOwner(hwnd, SPBN_ENDSPIN);
            return MRFROMLONG(TRUE);
        }
        if (TypeChar(hwnd, mp1, mp2, SPBN_CHANGE)) return MRFROMLONG(TRUE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case SLM_SETSLIDERINFO: {
        if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION) return MRFROMLONG(TRUE);
        LONG pos = (LONG)LONGFROMMP(mp2);
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return nullptr;
            pos = ClampArm(w, pos);
            // A position equal to the current one after clamping ends here, without a view update
            // or SLN_CHANGE.
            if (w->sliderPos == pos) return MRFROMLONG(TRUE);
            w->sliderPos = pos;
        }
        ViewChanged(hwnd, PMV_STATE);
        NotifyOwner(hwnd, SLN_CHANGE, MPFROMLONG(pos));
        return MRFROMLONG(TRUE);
    }
    case SLM_QUERYSLIDERINFO: {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return nullptr;
        if (SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION) return MRFROMLONG((ULONG)w->sliderPos);
        if (SHORT1FROMMP(mp1) == SMA_SHAFTDIMENSIONS) return MRFROM2SHORT(w->cx, w->cy);
        return nullptr;
    }
    case SLM_SETTICKSIZE:
    case SLM_SETSCALETEXT:
    case SLM_ADDDETENT:
    case SLM_REMOVEDETENT: return MRFROMLONG(TRUE);
    case WM_SETFOCUS: FocusNotice(hwnd, mp2, SLN_SETFOCUS, SLN_KILLFOCUS); return nullptr;
    case WM_CHAR: {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN)) {
            LONG pos;
            {
                std::lock_guard<std::mutex> g(pm::lock);
                Window* w = Win(hwnd);
                if (!w) return nullptr;
                // The position may run one past either end; SLM_SETSLIDERINFO clamps it. Left at 0
                // asks for -1, which becomes 0 and changes nothing.
                pos = w->sliderPos + ((vk == VK_RIGHT || vk == VK_UP) ? 1 : -1);
            }
            WinSendMsg(hwnd, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(pos));
            return MRFROMLONG(TRUE);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm

// ---- View input for controls
void PmViewClick(HWND hwndButton) { Click(hwndButton); }

void PmViewTextEdited(HWND hwnd, PCSZ text) {
    USHORT notice;
    std::string t = text ? text : "";
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return;
        notice = TextChangeNotice(w->kind);
        // Text longer than the limit is cut before it is stored. Combination boxes are exempt from
        // this.
        if ((LONG)t.size() > w->textLimit && w->kind != K_COMBO) t.resize((size_t)w->textLimit);
    }
    // The edit came from the view, so the view is not told again; only the owner is, and only if
    // the text differs from the model's.
    if (SetText(hwnd, t) && notice) NotifyOwner(hwnd, notice);
}

void PmViewListSelect(HWND hwnd, LONG index, BOOL select) {
    // Goes through LM_SELECTITEM, so a choice made in the view gives the same notices as one made
    // by the program.
    WinSendMsg(hwnd, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(select ? 1 : 0));
}

void PmViewListEnter(HWND hwnd) {
    bool combo;
    {
        std::lock_guard<std::mutex> g(pm::lock);
        Window* w = Win(hwnd);
        if (!w) return;
        combo = w->kind == K_COMBO;
    }
    NotifyOwner(hwnd, combo ? CBN_ENTER : LN_ENTER);
}

void PmViewSpin(HWND hwnd, BOOL up) {
    // One step with its arrow notice. The end of the spin is left to PmViewSpinEnd, so several
    // steps can share a single SPBN_ENDSPIN.
    WinSendMsg(hwnd, up ? SPBM_SPINUP : SPBM_SPINDOWN, MPFROMLONG(1), nullptr);
    NotifyOwner(hwnd, up ? SPBN_UPARROW : SPBN_DOWNARROW);
}

void PmViewSpinEnd(HWND hwnd) { NotifyOwner(hwnd, SPBN_ENDSPIN); }

void PmViewSlider(HWND hwnd, LONG pos, BOOL tracking) {
    if (tracking) {
        {
            std::lock_guard<std::mutex> g(pm::lock);
            Window* w = Win(hwnd);
            if (!w) return;
            // While the arm is being dragged, the position is stored directly and the owner gets
            // SLN_SLIDERTRACK with the clamped value. The view is not updated, as it is the source
            // of the movement.
            w->sliderPos = ClampArm(w, pos);
            pos = w->sliderPos;
        }
        NotifyOwner(hwnd, SLN_SLIDERTRACK, MPFROMLONG(pos));
    } else {
        WinSendMsg(hwnd, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(pos));
    }
}
