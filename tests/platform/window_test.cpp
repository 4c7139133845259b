// The window model without a view: queues, posting and sending across
// threads, dialogs, controls, menus, accelerators, frames.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmwin.h"
#include "platform/view.h"
#include "tests/support/pm.h"

namespace {

using testsupport::Pm;

// Messages in order of arrival. Tests clear it before they create their window, since WM_CREATE is
// recorded as well.
std::vector<ULONG> seen;
// Answers WM_USER + 1 with twice its first parameter and does so before recording, so that query
// leaves no trace in the list. The rest is recorded and given default processing.
MRESULT EXPENTRY RecordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) return MRFROMLONG(LONGFROMMP(mp1) * 2);
    seen.push_back(msg);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Makes a window under HWND_OBJECT, which does not appear on the screen. The class is registered
// on each call and the result ignored, so repeating it has to do no harm.
HWND MakeWindow() {
    WinRegisterClass(0, "Record", RecordProc, 0, 8);
    return WinCreateWindow(HWND_OBJECT, "Record", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 7, nullptr, nullptr);
}

TEST(WindowModel, PostThenGetDispatchesInOrderAndQuitEndsLoop) {
    Pm pm;
    seen.clear();
    HWND h = MakeWindow();
    ASSERT_NE(h, 0u);
    // Posting just queues. Until the loop below runs, the procedure has seen nothing but
    // WM_CREATE.
    WinPostMsg(h, WM_USER + 2, nullptr, nullptr);
    WinPostMsg(h, WM_USER + 3, nullptr, nullptr);
    WinPostMsg(h, WM_CLOSE, nullptr, nullptr);  // default processing posts WM_QUIT
    QMSG q;
    while (WinGetMsg(pm.hab, &q, 0, 0, 0)) WinDispatchMsg(pm.hab, &q);
    // WinGetMsg returns FALSE for WM_QUIT but still fills the structure. The loop ends before
    // dispatching it, so it is missing from the recorded list.
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
    std::vector<ULONG> want = {WM_CREATE, WM_USER + 2, WM_USER + 3, WM_CLOSE};
    EXPECT_EQ(seen, want);
    WinDestroyWindow(h);
    // The handle is dead after the destruction, and a post to it has to fail rather than queue a
    // message for nobody.
    EXPECT_FALSE(WinIsWindow(pm.hab, h));
    EXPECT_FALSE(WinPostMsg(h, WM_USER, nullptr, nullptr));
}

TEST(WindowModel, TimersDeliverUntilStopped) {
    Pm pm;
    seen.clear();
    HWND h = MakeWindow();
    ASSERT_EQ(WinStartTimer(pm.hab, h, 5, 10), 5u);
    QMSG q;
    int timers = 0;
    // The count is tested first, so no further message is fetched after the third timer.
    while (timers < 3 && WinGetMsg(pm.hab, &q, 0, 0, 0)) {
        if (q.msg == WM_TIMER && SHORT1FROMMP(q.mp1) == 5) timers++;
        WinDispatchMsg(pm.hab, &q);
    }
    EXPECT_EQ(timers, 3);
    EXPECT_TRUE(WinStopTimer(pm.hab, h, 5));
    EXPECT_FALSE(WinStopTimer(pm.hab, h, 5));
    // Three timer periods pass. A timer still running would have queued a message by then, and so
    // would a tick left over from before the stop.
    DosSleep(30);
    EXPECT_FALSE(WinPeekMsg(pm.hab, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
    WinDestroyWindow(h);
}

HWND crossTarget;
std::atomic<ULONG> crossResult;
// Sends from a thread that has no message queue of its own. The call returns when the window's own
// thread has run RecordProc, which turns 21 into 42.
void SendFromWorker(ULONG) {
    HAB hab = WinInitialize(0);
    crossResult = LONGFROMMR(WinSendMsg(crossTarget, WM_USER + 1, MPFROMLONG(21), nullptr));
    WinTerminate(hab);
}

TEST(WindowModel, SendAcrossThreadsRunsOnOwnerWhileItWaits) {
    Pm pm;
    crossTarget = MakeWindow();
    // Reset before the thread starts, so that 42 can come from this send alone.
    crossResult = 0;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, SendFromWorker, 0, 0, 8192), NO_ERROR);
    // The main thread only waits for the worker: the wait serves the send.
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(crossResult.load(), 42u);
    WinDestroyWindow(crossTarget);
}

}  // namespace

namespace {

// ---- Notifications seen by an owner
struct Notice {
    USHORT id;
    USHORT code;
};
// Filled by OwnerProc with the control's id and the notification code, the low and high halves of
// the first parameter. MakeOwner empties it.
std::vector<Notice> notices;
// Each entry holds the message in the upper 16 bits and the command id in the lower ones, so a
// single comparison checks both kind and id.
std::vector<ULONG> commands;

// Records what controls, menus and accelerators report to their owner. WM_COMMAND stops here,
// while the other messages go on to default processing.
MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) notices.push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
    if (msg == WM_COMMAND || msg == WM_SYSCOMMAND || msg == WM_HELP) commands.push_back(msg << 16 | SHORT1FROMMP(mp1));
    if (msg == WM_COMMAND) return nullptr;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND MakeOwner() {
    WinRegisterClass(0, "Owner", OwnerProc, 0, 0);
    notices.clear();
    commands.clear();
    return WinCreateWindow(HWND_OBJECT, "Owner", "", 0, 0, 0, 100, 100, 0, HWND_TOP, 1, nullptr, nullptr);
}

// Parent and owner are the same window: notifications reach OwnerProc, and destroying the owner
// also removes the control. HWND_BOTTOM puts each control behind the earlier ones, so sibling
// order is order of creation.
HWND Control(HWND owner, PCSZ cls, ULONG style, USHORT id, PCSZ text = "") {
    return WinCreateWindow(owner, cls, text, style | WS_VISIBLE, 0, 0, 50, 20, owner, HWND_BOTTOM, id, nullptr,
                           nullptr);
}

// Reads the list back through messages, as a program would. The buffer size goes along with the
// index, which limits the text to 64 bytes.
std::vector<std::string> Items(HWND lb) {
    std::vector<std::string> v;
    LONG n = LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (LONG i = 0; i < n; i++) {
        char buf[64];
        WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
        v.push_back(buf);
    }
    return v;
}

// Goes through SHORT so that negative results such as LIT_NONE keep their sign. Taken as an
// unsigned 16-bit value they would not compare equal.
LONG Sel(HWND lb, LONG start = LIT_FIRST) {
    return (SHORT)SHORT1FROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(start), nullptr));
}

TEST(Controls, ListBoxInsertsSortedDeletesAndSelects) {
    Pm pm;
    HWND owner = MakeOwner();
    // The same four words go in each time. Sorting ignores case, so "Apple" and "apple" are equal
    // and keep their order of insertion, ascending and descending alike.
    struct {
        SHORT where;
        std::vector<std::string> want;
    } orders[] = {
        {LIT_END, {"pear", "Apple", "banana", "apple"}},
        {LIT_SORTASCENDING, {"Apple", "apple", "banana", "pear"}},
        {LIT_SORTDESCENDING, {"pear", "banana", "Apple", "apple"}},
    };
    for (auto& o : orders) {
        HWND lb = Control(owner, WC_LISTBOX, 0, 10);
        for (const char* t : {"pear", "Apple", "banana", "apple"})
            WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(o.where), MPFROMP(t));
        EXPECT_EQ(Items(lb), o.want) << o.where;
        WinDestroyWindow(lb);
    }

    HWND lb = Control(owner, WC_LISTBOX, 0, 11);
    for (const char* t : {"a", "b", "c", "d"}) WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    EXPECT_EQ(Sel(lb), LIT_NONE);
    notices.clear();
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));  // single selection moves
    EXPECT_EQ(Sel(lb), 2);
    EXPECT_EQ(Sel(lb, 2), 2);  // the start index only counts for multiple selection
    // Each of the two selections notified the owner once.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].id, 11);
    EXPECT_EQ(notices[0].code, LN_SELECT);
    // Deleting returns the number of items left: four less one.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(0), nullptr)), 3u);
    EXPECT_EQ(Sel(lb), 1);  // the selection moves up with its item
    // An index past the end is an error and removes nothing.
    EXPECT_EQ((LONG)LONGFROMMR(WinSendMsg(lb, LM_DELETEITEM, MPFROMSHORT(7), nullptr)), LIT_ERROR);
    // The buffer starts with a character in it, to show that a failed query empties the text
    // instead of leaving it alone.
    char buf[8] = "x";
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(9, sizeof buf), MPFROMP(buf))), 0u);
    EXPECT_STREQ(buf, "");
    WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0u);

    HWND multi = Control(owner, WC_LISTBOX, LS_MULTIPLESEL, 12);
    for (const char* t : {"a", "b", "c", "d"}) WinSendMsg(multi, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    // With items 0 and 2 selected, the search begins after the given index: LIT_FIRST finds 0, 0
    // finds 2, and 2 finds nothing more.
    EXPECT_EQ(Sel(multi), 0);
    EXPECT_EQ(Sel(multi, 0), 2);
    EXPECT_EQ(Sel(multi, 2), LIT_NONE);
    // LIT_NONE as the index clears the whole selection at once.
    WinSendMsg(multi, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    EXPECT_EQ(Sel(multi), LIT_NONE);

    // Enter on a list box reaches its owner as LN_ENTER.
    notices.clear();
    // Posted, so the key takes the normal way through the queue. The list was emptied above, so
    // the notification does not depend on a selected item.
    WinPostMsg(lb, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT(0, VK_ENTER));
    QMSG q;
    ASSERT_TRUE(WinGetMsg(pm.hab, &q, 0, 0, 0));
    WinDispatchMsg(pm.hab, &q);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, LN_ENTER);
    WinDestroyWindow(owner);
}

// Asks for the value as a number. The start value -999 lies outside the limits used here, so it
// would expose a query that writes nothing.
LONG SpinValue(HWND spin, USHORT how, BOOL* valid = nullptr) {
    LONG v = -999;
    BOOL ok = LONGFROMMR(WinSendMsg(spin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, how)));
    if (valid) *valid = ok;
    return v;
}

TEST(Controls, SpinButtonLimitsValuesQueriesAndNotifications) {
    Pm pm;
    HWND owner = MakeOwner();
    HWND spin = Control(owner, WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY, 203);
    HWND other = Control(owner, WC_ENTRYFIELD, 0, 204);
    // The upper limit goes in the first parameter and the lower one in the second.
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(255), MPFROMLONG((ULONG)-255));
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(250), nullptr)));
    // A value beyond the limit is refused and not clipped: the query below still finds 250.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(spin, SPBM_SETCURRENTVALUE, MPFROMLONG(300), nullptr)));
    EXPECT_EQ(SpinValue(spin, SPBQ_UPDATEIFVALID), 250);
    // From 250, five steps reach 255, the sixth goes to -255, and the remaining four end at -251.
    WinSendMsg(spin, SPBM_SPINUP, MPFROMLONG(10), nullptr);  // wraps past the upper limit
    EXPECT_EQ(SpinValue(spin, SPBQ_UPDATEIFVALID), -251);
    LONG hi = 0, lo = 0;
    WinSendMsg(spin, SPBM_QUERYLIMITS, MPFROMP(&hi), MPFROMP(&lo));
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(lo, -255);

    // What the user typed: read without correction, with, and with restoring.
    WinSetWindowText(spin, "300");
    // The typed 300 is out of range, so each query reports it as invalid. The first returns it all
    // the same, the second falls back to the last good value, and the third also writes that value
    // into the field. The third has to come last because it changes the text.
    struct {
        USHORT how;
        LONG value;
        BOOL valid;
        const char* textAfter;
    } queries[] = {
        {SPBQ_DONOTUPDATE, 300, FALSE, "300"},
        {SPBQ_UPDATEIFVALID, -251, FALSE, "300"},
        {SPBQ_ALWAYSUPDATE, -251, FALSE, "-251"},
    };
    for (auto& c : queries) {
        BOOL valid;
        EXPECT_EQ(SpinValue(spin, c.how, &valid), c.value) << c.how;
        EXPECT_EQ(valid, c.valid) << c.how;
        char text[16];
        WinQueryWindowText(spin, sizeof text, text);
        EXPECT_STREQ(text, c.textAfter) << c.how;
    }

    // Losing the focus tells the owner; so does the end of a spin.
    WinSetFocus(HWND_DESKTOP, spin);
    notices.clear();
    WinSetFocus(HWND_DESKTOP, other);
    PmViewSpin(spin, TRUE);
    PmViewSpinEnd(spin);
    std::vector<USHORT> codes;
    // Keeps the codes of the spin button alone, as the entry field reports to the same owner.
    for (auto& n : notices)
        if (n.id == 203) codes.push_back(n.code);
    // The order counts as well: the changed value is reported before the arrow, and the end of the
    // spin comes last.
    std::vector<USHORT> want = {SPBN_KILLFOCUS, SPBN_CHANGE, SPBN_UPARROW, SPBN_ENDSPIN};
    EXPECT_EQ(codes, want);
    WinDestroyWindow(owner);
}

TEST(Controls, ButtonsEntryFieldsCombosAndSliders) {
    Pm pm;
    HWND owner = MakeOwner();
    // WS_GROUP opens a group that lasts until the next control with that style. r1 and r2 form one
    // group, and r3 begins another.
    HWND r1 = Control(owner, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 150, "Date");
    HWND r2 = Control(owner, WC_BUTTON, BS_AUTORADIOBUTTON, 155, "Name");
    HWND r3 = Control(owner, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 160, "Other group");
    HWND cb = Control(owner, WC_BUTTON, BS_AUTOCHECKBOX, 303, "Browse Mode");
    HWND push = Control(owner, WC_BUTTON, BS_PUSHBUTTON, 1, "Open");
    HWND help = Control(owner, WC_BUTTON, BS_PUSHBUTTON | BS_HELP, 301, "Help");
    // Checked before the clicks, to show later that they do not reach over the group boundary.
    WinSendMsg(r3, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    PmViewClick(r1);
    PmViewClick(r2);  // the automatic group keeps one button checked
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(r1, BM_QUERYCHECK, nullptr, nullptr)), 0);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(r2, BM_QUERYCHECK, nullptr, nullptr)), 1);
    // Any button of the group can be asked. The index counts from 0 within the group, so r2 is 1.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(r1, BM_QUERYCHECKINDEX, nullptr, nullptr)), 1);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(r3, BM_QUERYCHECK, nullptr, nullptr)), 1);  // another group
    // Checking by message also clears the other button of the group, as a click does.
    WinSendMsg(r1, BM_SETCHECK, MPFROMSHORT(1), nullptr);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(r2, BM_QUERYCHECK, nullptr, nullptr)), 0);
    // Three clicks turn the box on, off and on again.
    PmViewClick(cb);
    PmViewClick(cb);
    PmViewClick(cb);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(cb, BM_QUERYCHECK, nullptr, nullptr)), 1);
    // Two clicks on radio buttons and three on the check box. The BM_SETCHECK messages add
    // nothing.
    EXPECT_EQ(notices.size(), 5u);  // BN_CLICKED for each click
    WinEnableWindow(push, FALSE);
    PmViewClick(push);  // disabled: nothing
    WinEnableWindow(push, TRUE);
    PmViewClick(push);
    PmViewClick(help);
    QMSG q;
    while (WinPeekMsg(pm.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(pm.hab, &q);
    // The first click on the push button came while it was disabled and left no trace. BS_HELP
    // turns the command into WM_HELP.
    std::vector<ULONG> want = {WM_COMMAND << 16 | 1, WM_HELP << 16 | 301};
    EXPECT_EQ(commands, want);

    // Entry field: the limit applies to typing; every change notifies.
    HWND ef = Control(owner, WC_ENTRYFIELD, 0, 305);
    WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(3), nullptr);
    notices.clear();
    // The fourth character is over the limit. It is neither stored nor notified, hence three
    // notices for four keys.
    for (char c : std::string("abcd")) WinSendMsg(ef, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT(c, 0));
    char text[16];
    WinQueryWindowText(ef, sizeof text, text);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(notices.size(), 3u);
    WinSetWindowText(ef, "*.*");
    // A change made by the program notifies just like typing.
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices.back().code, EN_CHANGE);
    WinSetWindowText(ef, "*.*");  // no change, no notice
    EXPECT_EQ(notices.size(), 4u);

    // Combination box: choosing from the list fills the entry and notifies.
    HWND combo = Control(owner, WC_COMBOBOX, CBS_DROPDOWNLIST, 152);
    for (const char* t : {"C:", "D:"}) WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    notices.clear();
    // Chooses the second entry, as a user would from the open list. The selection is notified
    // first and the changed entry text second.
    PmViewListSelect(combo, 1, TRUE);
    WinQueryWindowText(combo, sizeof text, text);
    EXPECT_STREQ(text, "D:");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].code, CBN_EFCHANGE);

    // Slider: arm position within its increments; dragging reports tracking.
    SLDCDATA sd{sizeof sd, 103, 0, 0, 0};
    HWND sl = WinCreateWindow(owner, WC_SLIDER, "", WS_VISIBLE, 0, 0, 100, 20, owner, HWND_BOTTOM, 1401, &sd, nullptr);
    WinSendMsg(sl, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(51));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(sl, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), nullptr)), 51u);
    // A position beyond the scale is set to the last one, 102, and not refused.
    WinSendMsg(sl, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(500));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(sl, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), nullptr)), 102u);
    notices.clear();
    PmViewSlider(sl, 10, TRUE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, SLN_SLIDERTRACK);
    WinDestroyWindow(owner);
}

// ---- Dialogs
const SLDCDATA scale103{sizeof(SLDCDATA), 103, 0, 0, 0};
// The template covers what the dialog test needs: a slider with class data, a field to press Enter
// in, and two visible buttons. Button 1101 is the default one but has neither WS_VISIBLE nor a
// size.
const DLGITEMDEF testItems[] = {
    {WC_SLIDER, WS_VISIBLE, 1401, 10, 100, 100, 20, "", &scale103},
    {WC_ENTRYFIELD, WS_TABSTOP | WS_VISIBLE, 305, 10, 10, 100, 20, ""},
    {WC_BUTTON, BS_AUTOCHECKBOX | WS_VISIBLE, 303, 10, 40, 100, 20, "Browse Mode"},
    {WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT, 1101, 0, 0, 0, 0, "do nothing"},  // hidden default
    {WC_BUTTON, BS_PUSHBUTTON | WS_VISIBLE, DID_OK, 10, 70, 40, 20, "OK"},
    {WC_BUTTON, BS_PUSHBUTTON | WS_VISIBLE, DID_CANCEL, 60, 70, 40, 20, "Cancel"},
};
// The last number is the count of testItems and has to follow when an item is added or removed.
const DLGDEF testDialogs[] = {
    {9901, "Test", 0, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 100, 100, 200, 120, testItems, 6},
};

std::vector<std::string> dlgLog;
// Logs the calls that matter to the test. Button 1101 ends the dialog with a result of its own;
// other commands go on to the default procedure, which dismisses with the command's id.
MRESULT EXPENTRY TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        dlgLog.push_back("init");
        // The last argument of WinLoadDlg or WinDlgBox arrives here as the second parameter. These
        // tests pass a string in it.
        WinSetDlgItemText(hwnd, 305, (const char*)mp2);
        return nullptr;
    case WM_COMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        dlgLog.push_back("command " + std::to_string(id));
        if (id == 1101) {
            // The result 7 is none of the ids in the template, so it can come from this line and
            // not from default processing.
            WinDismissDlg(hwnd, 7);  // Enter in the mask field
            return nullptr;
        }
        break;
    }
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Plays the user once the dialog runs. The key is posted and not sent, so the dialog's own loop
// has to fetch it and pass it to the default button.
void PressEnter(HWND dlg, ULONG, void*) {
    HWND ef = WinWindowFromID(dlg, 305);
    WinSetFocus(HWND_DESKTOP, ef);
    WinPostMsg(ef, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0), MPFROM2SHORT('\r', VK_NEWLINE));
}

TEST(Dialogs, RunToTheirResult) {
    Pm pm;
    // The templates have to be registered before one can be loaded by its id.
    WinRegisterDialogs(testDialogs, 1);
    // Headless without a responder: queued messages run, then the dialog ends with 0.
    dlgLog.clear();
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 9901, (PVOID) "*.*");
    ASSERT_NE(dlg, 0u);
    char text[16];
    // WM_INITDLG has already run when WinLoadDlg returns, so the text is there before the dialog
    // is processed.
    WinQueryDlgItemText(dlg, 305, sizeof text, text);
    EXPECT_STREQ(text, "*.*");
    // The template's class data gives the slider its scale.
    WinSendDlgItemMsg(dlg, 1401, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(200));
    LONG arm = 0, steps = 0;
    // The scale of 103 steps stops the requested 200 at 102.
    PmQuerySlider(WinWindowFromID(dlg, 1401), &arm, &steps);
    EXPECT_EQ(arm, 102);
    EXPECT_EQ(steps, 103);
    // Queued before the dialog is processed, so WinProcessDlg finds it at once and returns its id.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
    EXPECT_EQ(WinProcessDlg(dlg), (ULONG)DID_OK);  // the default procedure dismisses with the id
    // Dismissing hides the dialog but keeps the window. It can be processed again and needs its
    // own WinDestroyWindow.
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    EXPECT_EQ(WinProcessDlg(dlg), 0u);  // nothing queued, nobody to answer
    WinDestroyWindow(dlg);

    // Enter goes to the hidden default push button.
    PMRESPONDER r{};
    r.dialog = PressEnter;
    WinSetResponder(&r);
    dlgLog.clear();
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 9901, (PVOID) "x"), 7u);
    std::vector<std::string> want = {"init", "command 1101"};
    // The log shows the way of the key: Enter in field 305 became the command of the default
    // button, although that button is hidden.
    EXPECT_EQ(dlgLog, want);
    // No template has this id, so the call returns DID_ERROR without running a dialog.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, 0, 4242, nullptr), (ULONG)DID_ERROR);
}

// ---- Menus
const MENUDEF flipItems[] = {
    {954, MIS_TEXT, 0, "Vertical\tCntrl+F", nullptr, 0},
    {955, MIS_TEXT, 0, "Horizontal\tAlt+F", nullptr, 0},
};
// The separator takes a position of its own, so item 984 stands at position 2. The last number of
// the first row is the count of flipItems.
const MENUDEF topItems[] = {
    {952, MIS_TEXT, 0, "Manipulations", flipItems, 2},
    {(SHORT)MIT_NONE, MIS_SEPARATOR, 0, nullptr, nullptr, 0},
    {984, MIS_TEXT, 0, "~Image Info\tI", nullptr, 0},
};
// The counts have to match the arrays. The second menu is empty and serves the insertion test.
const MENUTREEDEF testMenus[] = {{9902, topItems, 3}, {9903, nullptr, 0}};

TEST(Menus, ItemsAreFoundThroughSubmenusAndChangeState) {
    Pm pm;
    HWND owner = MakeOwner();
    WinRegisterMenus(testMenus, 2);
    HWND menu = WinLoadMenu(owner, 0, 9902);
    ASSERT_NE(menu, 0u);
    MENUITEM mi;
    // Counts the top level with its separator, but not the two entries of the submenu.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr)), 3);
    // The second half of the parameter says whether submenus are searched. Item 955 lies in one,
    // so it is found with TRUE and missed with FALSE.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(955, FALSE), MPFROMP(&mi))));
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(955, TRUE), MPFROMP(&mi))));
    // The position counts within the item's own submenu, not in the whole menu.
    EXPECT_EQ(mi.iPosition, 1);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(2), nullptr)), 984);
    EXPECT_EQ((SHORT)SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(9), nullptr)), MIT_ERROR);

    // Disable through MM_QUERYITEM / MM_SETITEM, and through the attribute message.
    mi.afAttribute = MIA_DISABLED;
    WinSendMsg(menu, MM_SETITEM, MPFROM2SHORT(0, TRUE), MPFROMP(&mi));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(955, TRUE), MPFROMSHORT(MIA_DISABLED))),
              MIA_DISABLED);
    // The attributes to change come first and their new state second, so other attributes keep
    // their values.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(984, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    // Reads all attributes at once, which also proves that nothing but the check mark is set.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(984, TRUE), MPFROMSHORT(0xffff))),
              MIA_CHECKED);
    WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(954), MPFROMP("Upside down"));
    char text[32];
    WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(954, sizeof text), MPFROMP(text));
    EXPECT_STREQ(text, "Upside down");

    // Choosing items: a disabled one does nothing.
    PmViewMenuSelect(menu, 955);
    PmViewMenuSelect(menu, 954);
    QMSG q;
    while (WinPeekMsg(pm.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(pm.hab, &q);
    std::vector<ULONG> want = {WM_COMMAND << 16 | 954};
    EXPECT_EQ(commands, want);

    // Insert at the end, delete through submenus.
    HWND empty = WinLoadMenu(HWND_DESKTOP, 0, 9903);
    MENUITEM add{(SHORT)MIT_END, MIS_TEXT, 0, 986, 0, 0};
    // Inserting returns the position given to the item, 0 in the empty menu.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(empty, MM_INSERTITEM, MPFROMP(&add), MPFROMP("Pause SlideShow"))), 0);
    // Deleting returns the number of items left in the menu that held the item: 0 here, and 1
    // below, where 955 remains in the submenu.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(empty, MM_DELETEITEM, MPFROM2SHORT(986, TRUE), nullptr)), 0);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(954, TRUE), nullptr)), 1);
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(954, TRUE), MPFROMP(&mi))));
    // This menu was loaded under the desktop and not under the owner, so it has to be destroyed
    // separately.
    WinDestroyWindow(empty);
    WinDestroyWindow(owner);
}

// ---- Frames, accelerators, minimise and restore
std::vector<ULONG> minmax;
std::vector<USHORT> activations;
// The client's answer to WM_MINMAXFRAME. TRUE tells the frame that the change has been dealt with.
// A test that sets it has to set it back, as the variable outlives the test.
BOOL refuseMinimize;
// Records activations and changes of the frame's state, then passes other messages to OwnerProc,
// so commands reaching the client land in the same lists as those of a plain owner.
MRESULT EXPENTRY ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_ACTIVATE) activations.push_back(SHORT1FROMMP(mp1));
    if (msg == WM_MINMAXFRAME) {
        minmax.push_back(((PSWP)mp1)->fl);
        return MRFROMLONG(refuseMinimize);
    }
    return OwnerProc(hwnd, msg, mp1, mp2);
}

// Creates a standard window with a recording client and returns both handles. The lists are
// cleared afterwards to drop what creation produced; activations is left for the test to clear.
HWND MakeFrame(HWND* client) {
    WinRegisterClass(0, "Viewer", ClientProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Viewer", "Pixoran V1.21", 0, 0, 1, client);
    notices.clear();
    commands.clear();
    minmax.clear();
    return frame;
}

TEST(Frames, MinimiseAndRestoreGoThroughMinMaxFrame) {
    Pm pm;
    HWND client;
    HWND frame = MakeFrame(&client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 10, 20, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    SWP swp;
    WinQueryWindowPos(client, &swp);
    // The client gets what the frame leaves over: a border on either side, and in height the title
    // bar as well. This follows from the system values, so no fixed sizes are needed.
    EXPECT_EQ(swp.cx, 400 - 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER));
    EXPECT_EQ(swp.cy, 300 - 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) -
                          WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));

    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    QMSG q;
    while (WinPeekMsg(pm.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(pm.hab, &q);
    WinQueryWindowPos(frame, &swp);
    EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
    // Just the restore flag is given, so the zeros are not taken as a position. The frame has to
    // remember 10 and 400 from before.
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
    WinQueryWindowPos(frame, &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
    EXPECT_EQ(swp.x, 10);
    EXPECT_EQ(swp.cx, 400);
    // Each change asked the client once, with the matching flag.
    ASSERT_EQ(minmax.size(), 2u);
    EXPECT_TRUE(minmax[0] & SWP_MINIMIZE);
    EXPECT_TRUE(minmax[1] & SWP_RESTORE);

    refuseMinimize = TRUE;  // the client handled it: the frame stays as it is
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    refuseMinimize = FALSE;
    WinQueryWindowPos(frame, &swp);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);

    // Activation reaches the client through the frame and gives it the focus.
    activations.clear();
    WinSetActiveWindow(HWND_DESKTOP, frame);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
    // Exactly one activation arrived, with 1 for becoming active.
    EXPECT_EQ(activations, std::vector<USHORT>{1});
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);
    WinDestroyWindow(frame);
    // Destroying the frame takes the client along, and the focus must not stay on a dead handle.
    EXPECT_FALSE(WinIsWindow(pm.hab, client));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
}

// Owned windows stay above their owners: bringing a frame to the top brings
// the dialogs it owns (and theirs) above it, in their order.
TEST(Frames, OwnedWindowsStayAboveTheirOwners) {
    Pm pm;
    HWND c1, c2;
    HWND main = MakeFrame(&c1), other = MakeFrame(&c2);
    // Both owned windows are created at the bottom, so their place above the owner has to come
    // from the ownership and not from the order of creation. sub is owned by dialog and tests the
    // second level.
    HWND dialog = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "dialog", 0, 0, 0, 50, 50, main, HWND_BOTTOM, 2, nullptr, nullptr);
    HWND sub = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "sub", 0, 0, 0, 50, 50, dialog, HWND_BOTTOM, 3, nullptr, nullptr);
    // Lists the desktop's windows from the topmost down, so a smaller index means further in
    // front.
    auto order = [] {
        std::vector<HWND> top;
        for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT)) top.push_back(h);
        return top;
    };
    auto index = [&](HWND h) {
        auto o = order();
        return std::find(o.begin(), o.end(), h) - o.begin();
    };
    WinSetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    EXPECT_LT(index(sub), index(dialog));
    EXPECT_LT(index(dialog), index(main));
    EXPECT_LT(index(main), index(other));
    WinSetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    // The other frame has no tie to these dialogs, so it may cover them when it is brought to the
    // top.
    EXPECT_LT(index(other), index(sub));
    WinSetWindowPos(main, other, 0, 0, 0, 0, SWP_ZORDER);  // behind the other frame: still below its dialogs
    EXPECT_LT(index(sub), index(dialog));
    EXPECT_LT(index(dialog), index(main));
    // Owned windows go before their owners, so each handle is still valid when its turn comes.
    for (HWND h : {sub, dialog, main, other}) WinDestroyWindow(h);
}

TEST(Frames, FrameControlsAreDestroyedAndCreatedAgain) {
    Pm pm;
    HWND client;
    HWND frame = MakeFrame(&client);
    WinSetWindowPos(frame, 0, 0, 0, 400, 300, SWP_MOVE | SWP_SIZE);
    SWP before, after;
    WinQueryWindowPos(client, &before);
    HWND sys = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(sys, 0u);
    // The system menu's first item carries the pull-down.
    USHORT id = SHORT1FROMMR(WinSendMsg(sys, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr));
    MENUITEM mi;
    // The query fills in hwndSubMenu, the handle the removals below are sent to.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&mi))));
    // Each removal returns the number of items left. A negative result would mean that the item
    // was not in the pull-down.
    for (USHORT sc : {SC_MOVE, SC_SIZE, SC_HIDE, SC_TASKMANAGER})
        EXPECT_GE((SHORT)SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_REMOVEITEM, MPFROM2SHORT(sc, TRUE), nullptr)), 0);

    // The client has to be laid out again when the title bar goes, without a further call: it
    // gains exactly the height of the bar.
    for (ULONG fid : {FID_TITLEBAR, FID_MINMAX, FID_SYSMENU}) WinDestroyWindow(WinWindowFromID(frame, fid));
    WinQueryWindowPos(client, &after);
    EXPECT_EQ(after.cy, before.cy + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
    // The minimise and maximise buttons together make up the FID_MINMAX control.
    FRAMECDATA fc{sizeof fc, FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, 0, 0};
    ASSERT_TRUE(WinCreateFrameControls(frame, &fc, ""));
    for (ULONG fid : {FID_TITLEBAR, FID_MINMAX, FID_SYSMENU}) EXPECT_NE(WinWindowFromID(frame, fid), 0u) << fid;
    WinQueryWindowPos(client, &after);
    // With the title bar back the client returns to its first height.
    EXPECT_EQ(after.cy, before.cy);
    // The text set on the frame has to reach the newly created title bar control.
    WinSetWindowText(frame, "Pixoran V1.21 - a.gif");
    char title[40];
    WinQueryWindowText(WinWindowFromID(frame, FID_TITLEBAR), sizeof title, title);
    EXPECT_STREQ(title, "Pixoran V1.21 - a.gif");
    WinDestroyWindow(frame);
}

// Letters are listed in both cases because characters are compared exactly. '+' asks for the Shift
// key explicitly, and the space is marked as a system command.
const ACCEL keys[] = {
    {AF_VIRTUALKEY | AF_ALT, VK_F4, 109},  {AF_CHAR | AF_CONTROL, 'o', 100}, {AF_CHAR | AF_CONTROL, 'O', 100},
    {AF_CHAR, 'o', 101},                   {AF_CHAR, 'O', 101},             {AF_CHAR | AF_SHIFT, '+', 964},
    {AF_CHAR, '-', 965},                   {AF_CHAR | AF_SYSCOMMAND, ' ', SC_MINIMIZE},
    {AF_VIRTUALKEY | AF_HELP, VK_F1, 601},
};
const ACCELTABLEDEF testAccels[] = {{9904, keys, sizeof keys / sizeof keys[0]}};

TEST(Frames, KeysAreTranslatedThroughTheFramesAcceleratorTable) {
    Pm pm;
    HWND client;
    HWND frame = MakeFrame(&client);
    WinRegisterAccelTables(testAccels, 1);
    HACCEL table = WinLoadAccelTable(pm.hab, 0, 9904);
    ASSERT_NE(table, 0u);
    ASSERT_TRUE(WinSetAccelTable(pm.hab, table, frame));
    // Ctrl and Alt must agree with the entry: Ctrl+o gives 100 instead of 101, and Alt+o gives
    // nothing. Shift matters where the entry names it, so a shifted 'O' matches its plain entry
    // while '+' without Shift does not. Releasing a key is not translated.
    struct {
        USHORT fs;
        USHORT ch;
        USHORT vk;
        ULONG msg;  // 0: not translated
        USHORT cmd;
    } cases[] = {
        {KC_CHAR, 'o', 0, WM_COMMAND, 101},
        {KC_CHAR | KC_SHIFT, 'O', 0, WM_COMMAND, 101},
        {KC_CHAR | KC_CTRL, 'o', 0, WM_COMMAND, 100},
        {KC_CHAR | KC_ALT, 'o', 0, 0, 0},
        {KC_VIRTUALKEY | KC_ALT, 0, VK_F4, WM_COMMAND, 109},
        {KC_VIRTUALKEY, 0, VK_F4, 0, 0},
        {KC_CHAR | KC_SHIFT, '+', 0, WM_COMMAND, 964},
        {KC_CHAR, '+', 0, 0, 0},
        {KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE, WM_SYSCOMMAND, SC_MINIMIZE},
        {KC_VIRTUALKEY, 0, VK_F1, WM_HELP, 601},
        {KC_CHAR | KC_KEYUP, 'o', 0, 0, 0},
    };
    // Keys go to the window with the focus. An untranslated one therefore has to arrive at the
    // client.
    WinSetFocus(HWND_DESKTOP, client);
    for (auto& c : cases) {
        PmViewKey(c.fs, 0, c.ch, c.vk);
        QMSG q;
        // The translation takes place while the message is fetched, so the result is already in
        // the structure and needs no dispatch.
        ASSERT_TRUE(WinGetMsg(pm.hab, &q, 0, 0, 0));
        if (c.msg) {
            EXPECT_EQ(q.msg, c.msg) << c.ch << " " << c.vk;
            // A translated key is addressed to the frame that owns the table, not to the client
            // that had the focus.
            EXPECT_EQ(q.hwnd, frame);
            EXPECT_EQ(SHORT1FROMMP(q.mp1), c.cmd);
            EXPECT_EQ(SHORT1FROMMP(q.mp2), CMDSRC_ACCELERATOR);
        } else {
            EXPECT_EQ(q.msg, (ULONG)WM_CHAR) << c.ch << " " << c.vk;
            EXPECT_EQ(q.hwnd, client);
        }
    }
    // Commands reach the client through the frame.
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(101), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    QMSG q;
    while (WinPeekMsg(pm.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(pm.hab, &q);
    std::vector<ULONG> want = {WM_COMMAND << 16 | 101};
    EXPECT_EQ(commands, want);
    // The table is taken off the frame before it is destroyed, so the frame does not keep a dead
    // handle.
    WinSetAccelTable(pm.hab, 0, frame);
    EXPECT_TRUE(WinDestroyAccelTable(table));
    WinDestroyWindow(frame);
}

// ---- A main thread that waits for a worker cannot deadlock with it
HWND mainFrame, mainMenu, mainClient;
// Written by the worker and read after it has been joined. The test sets both to 0 first.
std::atomic<ULONG> workerAnswer, workerSendResult;
std::vector<std::string> asked;
// Answers No, which is not the default button of a yes/no box. The answer therefore proves that
// the responder was asked. The box is logged as title and text.
ULONG AnswerNo(PCSZ text, PCSZ title, ULONG, void*) {
    asked.push_back(std::string(title) + ": " + text);
    return MBID_NO;
}
// Adds its two parameters for WM_USER + 5, giving the worker a result it can check. Other messages
// go to ClientProc.
MRESULT EXPENTRY SumProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 5) return MRFROMLONG(LONGFROMMP(mp1) + LONGFROMMP(mp2));
    return ClientProc(hwnd, msg, mp1, mp2);
}

// Touches windows of the main thread in four ways, by text, menu attribute, sent message and
// message box, while that thread does nothing but wait for it.
void WorkerThatNeedsTheMainThread(ULONG) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinSetWindowText(mainFrame, "Pixoran V1.21 - loading");
    WinSendMsg(mainMenu, MM_SETITEMATTR, MPFROM2SHORT(984, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    // The sum of 40 and 2 is computed on the main thread, in SumProc.
    workerSendResult = LONGFROMMR(WinSendMsg(mainClient, WM_USER + 5, MPFROMLONG(40), MPFROMLONG(2)));
    workerAnswer = WinMessageBox(HWND_DESKTOP, mainFrame, "Go Ahead?", "Duh?", 0, MB_YESNO | MB_ICONQUESTION);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

TEST(CrossThread, MainThreadWaitingForAWorkerServesItsRequests) {
    Pm pm;
    asked.clear();
    PMRESPONDER r{};
    r.messageBox = AnswerNo;
    WinSetResponder(&r);
    WinRegisterClass(0, "SumClient", SumProc, 0, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU;
    mainFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "SumClient", "Pixoran V1.21", 0, 0, 1, &mainClient);
    WinRegisterMenus(testMenus, 2);
    mainMenu = WinLoadMenu(HWND_DESKTOP, 0, 9902);
    workerAnswer = workerSendResult = 0;
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, WorkerThatNeedsTheMainThread, 0, 0, 8192), NO_ERROR);
    // If this wait did not serve the worker's requests, both threads would wait for each other and
    // the test would hang here.
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(workerSendResult.load(), 42u);
    EXPECT_EQ(workerAnswer.load(), (ULONG)MBID_NO);
    // The attribute set by the worker is visible from the main thread.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(mainMenu, MM_QUERYITEMATTR, MPFROM2SHORT(984, TRUE), MPFROMSHORT(MIA_DISABLED))),
              MIA_DISABLED);
    std::vector<std::string> want = {"Duh?: Go Ahead?"};
    EXPECT_EQ(asked, want);
    char title[40];
    WinQueryWindowText(mainFrame, sizeof title, title);
    EXPECT_STREQ(title, "Pixoran V1.21 - loading");
    // Loaded under the desktop, so it does not go away with the frame.
    WinDestroyWindow(mainMenu);
    WinDestroyWindow(mainFrame);
}

TEST(CrossThread, HeadlessMessageBoxAnswersItsDefaultButton) {
    // With nobody to answer, the style decides: the first button is taken unless MB_DEFBUTTON2 or
    // MB_DEFBUTTON3 names another, which gives No and Cancel here.
    struct {
        ULONG style;
        ULONG want;
    } cases[] = {
        {MB_OK | MB_ERROR, MBID_OK},
        {MB_YESNO | MB_ICONQUESTION, MBID_YES},
        {MB_YESNO | MB_DEFBUTTON2, MBID_NO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, MBID_CANCEL},
        {MB_OKCANCEL, MBID_OK},
    };
    for (auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Couldn't delete file.", "Delete Error", 0, c.style),
                  c.want);
        // The text of the box must not get lost without a screen, so it goes to the error output
        // as one line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Delete Error: Couldn't delete file.\n");
    }
}

}  // namespace

namespace {

// ---- The view seam: a recording view without any toolkit.
std::atomic<int> textChanges, boxesOnMain, boxesElsewhere, waits, wakes;
// Counts changes of text and passes over other kinds of change.
void FvChanged(HWND, ULONG what) {
    if (what & PMV_TEXT) textChanges++;
}
ULONG FvBox(HWND, PCSZ, PCSZ, ULONG) {
    (DosQueryThreadId() == 1 ? boxesOnMain : boxesElsewhere)++;
    return MBID_YES;
}
// Sleeps 5 ms at most, whatever is asked: 100 becomes 5, and 2 stays 2. FvWake cannot interrupt
// this sleep, so the cap limits how long a worker's request has to wait.
void FvWait(ULONG ms) {
    waits++;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5));
}
void FvWake() { wakes++; }
BOOL FvScreen(LONG* cx, LONG* cy) {
    *cx = 1280;
    *cy = 1024;
    return TRUE;
}
// The entries are matched by position, so they have to follow the order of PMVIEW. Null marks a
// callback this view does not provide.
const PMVIEW fakeView = {nullptr, nullptr, FvChanged, nullptr, nullptr, nullptr, nullptr, nullptr,
                         FvBox,   nullptr, nullptr,   FvScreen, FvWait, FvWake, nullptr, nullptr,
                         nullptr, nullptr, nullptr,   nullptr};

HWND viewFrame;
std::atomic<ULONG> viewAnswer;
// Makes one change and asks one question from the worker. The first has to reach the view as a
// notification, the second as a box on the main thread.
void TitleAndBoxFromWorker(ULONG) {
    WinSetWindowText(viewFrame, "Pixoran V1.21 - 40%");
    viewAnswer = WinMessageBox(HWND_DESKTOP, viewFrame, "Dithering Takes a Loooong Time, Go Ahead?", "Duh?", 0,
                               MB_YESNO | MB_ICONQUESTION);
}

TEST(ViewSeam, WorkerChangesReachTheViewAndBoxesRunOnTheMainThread) {
    Pm pm;
    // Reset before the view is attached, because it may be called from then on.
    textChanges = boxesOnMain = boxesElsewhere = waits = wakes = 0;
    WinSetView(&fakeView);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1280);
    ULONG fcf = FCF_TITLEBAR;
    viewFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "Pixoran V1.21", 0, 0, 1, nullptr);
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, TitleAndBoxFromWorker, 0, 0, 8192), NO_ERROR);
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    // Detached before the checks: the counters stand still, and the screen size below falls back
    // to the value used without a view.
    WinSetView(nullptr);
    EXPECT_EQ(viewAnswer.load(), (ULONG)MBID_YES);
    EXPECT_EQ(boxesOnMain.load(), 1);
    EXPECT_EQ(boxesElsewhere.load(), 0);
    EXPECT_GE(textChanges.load(), 1);  // the frame (and its title bar)
    EXPECT_GT(waits.load(), 0);        // the main thread waited through the view
    EXPECT_GT(wakes.load(), 0);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1920);
    WinDestroyWindow(viewFrame);
}

}  // namespace

// ---- Top-level windows on the screen: a view reporting monitors in model
// coordinates (window pixels) and a scale.
namespace {

// The monitors reported by the view. The first one also gives the screen size and serves as the
// fallback, so the list must not be empty while the view is attached.
std::vector<RECTL> fakeMonitors;
// In thousandths: 1000 is normal size and 2000 is double.
LONG fakeScale = 1000;
BOOL FmScreen(LONG* cx, LONG* cy) {
    *cx = fakeMonitors[0].xRight - fakeMonitors[0].xLeft;
    *cy = fakeMonitors[0].yTop - fakeMonitors[0].yBottom;
    return TRUE;
}
// The left and bottom edges belong to a monitor, the right and top ones do not. With two monitors
// meeting at x = 800, that column counts for the right one alone.
BOOL FmMonitor(LONG x, LONG y, PRECTL rcl) {
    for (const RECTL& r : fakeMonitors)
        if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return *rcl = r, TRUE;
    *rcl = fakeMonitors[0];  // nearest enough for these cases
    return TRUE;
}
LONG FmScale() { return fakeScale; }
const PMVIEW monitorView = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, FmScreen, nullptr, nullptr, FmMonitor, FmScale,
                            nullptr, nullptr, nullptr, nullptr};

// The structure starts zeroed, so a failed query yields zeros and not chance values.
SWP PosOf(HWND h) {
    SWP s{};
    WinQueryWindowPos(h, &s);
    return s;
}
// The far edges may touch the monitor's edge: a frame at 400 with a width of 400 fits on a screen
// 800 wide.
bool Inside(const SWP& s, const RECTL& m) {
    return s.x >= m.xLeft && s.y >= m.yBottom && s.x + s.cx <= m.xRight && s.y + s.cy <= m.yTop;
}

// Each test calls Attach first to choose its monitors. TearDown then destroys the main frame while
// the view is still attached, and detaches the view afterwards.
struct Screens : ::testing::Test {
    Pm pm;
    HWND main = 0;
    void Attach(std::vector<RECTL> monitors, LONG scale) {
        // Monitors and scale are in place before the view is set, since its callbacks read them.
        fakeMonitors = std::move(monitors);
        fakeScale = scale;
        WinSetView(&monitorView);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        main = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "Pixoran V1.21", 0, 0, 1, nullptr);
    }
    // A frame like a dialog of the desktop, owned by `owner`.
    HWND Dialog(LONG x, LONG y, LONG cx, LONG cy, HWND owner) {
        return WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Open File", 0, x, y, cx, cy, owner, HWND_TOP, 300, nullptr,
                               nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(main);
        WinSetView(nullptr);
    }
};

}  // namespace

// A 1600 x 1200 screen at 2x is 800 x 600 window pixels: the screen size,
// and every frame shown by the program lies wholly on it.
TEST_F(Screens, ShownFramesLieOnTheMonitor) {
    Attach({RECTL{0, 0, 800, 600}}, 2000);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 600);
    EXPECT_EQ(WinQueryScreenScale(HWND_DESKTOP), 2000);
    // The main frame is placed and shown first, so that there is a visible main frame when the
    // dialogs open.
    WinSetWindowPos(main, 0, 236, 185, 328, 230, SWP_MOVE | SWP_SIZE);
    WinShowWindow(main, TRUE);
    // Coordinates count upwards from the bottom, so the top of a frame is y + cy. In the first row
    // 200 + 428 is 628, 28 too high, hence 172. Centring gives (800 - 200) / 2 = 300 and (600 -
    // 100) / 2 = 250. In the last row the top at 600 puts y at 600 - 700 = -100.
    struct Case {
        LONG x, y, cx, cy;  // as placed before showing
        LONG ex, ey;        // where it is shown
    } cases[] = {
        {100, 200, 566, 428, 100, 172},  // the Open File template: its top comes down to the screen's top
        {120, 120, 606, 478, 120, 120},  // lies on the screen: left alone
        {-50, 10, 200, 100, 0, 10},      // partly off the left edge: moved just enough
        {1500, 900, 200, 100, 300, 250}, // wholly off the screen (a position stored on a larger one): centred
        {10, 10, 900, 700, 0, -100},     // larger than the screen: left and top edges on it
    };
    for (const Case& c : cases) {
        // Created hidden at the position asked for. The correction comes when the frame is shown.
        HWND d = Dialog(c.x, c.y, c.cx, c.cy, HWND_DESKTOP);
        WinShowWindow(d, TRUE);
        SWP s = PosOf(d);
        EXPECT_EQ(s.x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(s.y, c.ey) << c.x << "," << c.y;
        EXPECT_EQ(s.cx, c.cx);  // never resized
        EXPECT_EQ(s.y + s.cy <= 600, true);
        WinDestroyWindow(d);
    }
}

// The program's moves keep a shown frame on the screen; the user's (through
// the view) are left as they are; hidden and minimized frames are not moved.
TEST_F(Screens, ProgramMovesAreKeptOnTheScreenUserMovesAreNot) {
    Attach({RECTL{0, 0, 800, 600}}, 1500);
    WinSetWindowPos(main, 0, 600, 450, 328, 230, SWP_MOVE | SWP_SIZE);  // hidden: as asked
    EXPECT_EQ(PosOf(main).x, 600);
    WinShowWindow(main, TRUE);
    // The frame would have reached from 600 to 928 and from 450 to 680. It is moved back just
    // until it touches the edges, to 472 and 370.
    EXPECT_EQ(PosOf(main).x, 800 - 328);
    EXPECT_EQ(PosOf(main).y, 600 - 230);
    // From 472 and 370 the new size would reach 872 and 670, so the position gives way and the
    // size is kept.
    WinSetWindowPos(main, 0, 0, 0, 400, 300, SWP_SIZE);  // grows past the top and the right: comes back
    EXPECT_EQ(PosOf(main).x, 400);
    EXPECT_EQ(PosOf(main).y, 300);
    EXPECT_EQ(PosOf(main).cy, 300);
    // Stands for the user dragging the frame. It would reach 1050 on a screen 800 wide and is left
    // there.
    PmViewFramePos(main, 650, -40, 400, 300, SWP_MOVE);
    EXPECT_EQ(PosOf(main).x, 650);
    EXPECT_EQ(PosOf(main).y, -40);
    // The frame is minimized from the off-screen place the user chose. Restoring it is a move by
    // the program, so the old position is corrected on the way back.
    WinSetWindowPos(main, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    WinSetWindowPos(main, 0, 0, 0, 0, 0, SWP_RESTORE);
    EXPECT_TRUE(Inside(PosOf(main), fakeMonitors[0]));  // the program restored it
}

// Two monitors side by side: dialogs go onto the one holding the main frame,
// centred when they would open on the other.
TEST_F(Screens, DialogsFollowTheMainFramesMonitor) {
    // The right monitor is taller and begins below the left one, so its positions may be negative.
    // It is 960 wide and 1200 high.
    RECTL left{0, 0, 800, 600}, right{800, -200, 1760, 1000};
    // The left monitor comes first and is the fallback, so a dialog on the right one has to have
    // followed the main frame.
    Attach({left, right}, 1000);
    WinSetWindowPos(main, 0, 1000, 300, 328, 230, SWP_MOVE | SWP_SIZE);
    WinShowWindow(main, TRUE);
    EXPECT_EQ(PosOf(main).x, 1000);  // already on a monitor: stays
    HWND open = Dialog(100, 200, 566, 428, HWND_DESKTOP);  // ownerless, like the Open File dialog
    WinShowWindow(open, TRUE);
    // The dialog asked for a place wholly on the left monitor. Centred on the right one it starts
    // at 800 + 197 = 997, and at -200 + 386 = 186 in height.
    EXPECT_EQ(PosOf(open).x, 800 + (960 - 566) / 2);
    EXPECT_EQ(PosOf(open).y, -200 + (1200 - 428) / 2);
    // Would reach 1900, past the edge at 1760. The check accepts any place that lies wholly on the
    // right monitor.
    HWND owned = Dialog(1600, 100, 300, 200, main);  // owned, across the right edge
    WinShowWindow(owned, TRUE);
    EXPECT_TRUE(Inside(PosOf(owned), right));
    RECTL r{};
    // Asked without a window, the placement area is the monitor of the main frame, not the first
    // in the list.
    ASSERT_TRUE(PmQueryPlacementRect(0, &r));
    EXPECT_EQ(r.xLeft, 800);
    EXPECT_EQ(r.yTop, 1000);
    // The owned dialog goes first; the main frame that owns it is destroyed later in TearDown.
    WinDestroyWindow(owned);
    WinDestroyWindow(open);
}
