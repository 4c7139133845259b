// Drag and drop of files: drag information records, string handles and
// the delivery of DM_DRAGOVER and DM_DROP for files dropped by the desktop.
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "platform/pmdos.h"
#include "platform/pmdrag.h"

namespace {

// Guards the string table, the handle counter and the set of records. It is not recursive, so a
// function that holds it must not call another Drg function that locks.
std::mutex dragLock;
std::map<HSTR, std::string> strings;
// Starts at 1 because 0 is what DrgAddStrHandle returns for a null string.
HSTR nextString = 1;
// Holds the records that are currently allocated. Pointers are looked up here before they are
// dereferenced, so a freed record is refused.
std::set<PDRAGINFO> infos;

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Empty fields are kept: "a,,b" gives three entries and an empty string gives one. ParseRMF relies
// on this when it counts the parts of a pair.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        out.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Rendering mechanism and format pairs of an RMF string:
// "<mech,fmt>" entries, or "(m1,m2)x(f1,f2)" cross products, comma separated.
std::vector<std::pair<std::string, std::string>> ParseRMF(const std::string& rmf) {
    // "<A,B>" adds the pair A and B; "(A,B)x(C,D)" adds A with C, A with D, B with C and B with D.
    // A missing closing bracket ends the parse, and the pairs found so far are kept.
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i < rmf.size()) {
        char c = rmf[i];
        if (c == '<') {
            size_t end = rmf.find('>', i);
            if (end == std::string::npos) break;
            auto parts = SplitList(rmf.substr(i + 1, end - i - 1));
            // An entry without exactly two fields is dropped and parsing goes on behind it.
            if (parts.size() == 2) out.emplace_back(parts[0], parts[1]);
            i = end + 1;
        } else if (c == '(') {
            size_t end1 = rmf.find(')', i);
            // A failed search passes npos along to end2, so one test covers all three. The text
            // between the two groups is not examined.
            size_t open2 = end1 == std::string::npos ? end1 : rmf.find('(', end1);
            size_t end2 = open2 == std::string::npos ? open2 : rmf.find(')', open2);
            if (end2 == std::string::npos) break;
            for (auto& m : SplitList(rmf.substr(i + 1, end1 - i - 1)))
                for (auto& f : SplitList(rmf.substr(open2 + 1, end2 - open2 - 1))) out.emplace_back(m, f);
            i = end2 + 1;
        } else {
            i++;
        }
    }
    return out;
}

}  // namespace

// Equal texts still get separate handles, so each handle has to be deleted on its own.
HSTR DrgAddStrHandle(PCSZ psz) {
    if (!psz) return 0;
    std::lock_guard<std::mutex> g(dragLock);
    HSTR h = nextString++;
    strings[h] = psz;
    return h;
}

// The length excludes the terminating zero, so a buffer for DrgQueryStrName needs one byte more.
// An unknown handle gives 0, just as an empty string does.
ULONG DrgQueryStrNameLen(HSTR hstr) {
    std::lock_guard<std::mutex> g(dragLock);
    auto it = strings.find(hstr);
    return it == strings.end() ? 0 : (ULONG)it->second.size();
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer) {
    std::lock_guard<std::mutex> g(dragLock);
    auto it = strings.find(hstr);
    if (it == strings.end() || !pBuffer || cbBuffer == 0) return 0;
    // One byte is reserved for the terminator: a text of 5 characters and a buffer of 4 give 3
    // characters, the zero and a return value of 3.
    ULONG n = std::min<ULONG>((ULONG)it->second.size(), cbBuffer - 1);
    memcpy(pBuffer, it->second.data(), n);
    pBuffer[n] = 0;
    return n;
}

BOOL DrgDeleteStrHandle(HSTR hstr) {
    std::lock_guard<std::mutex> g(dragLock);
    return strings.erase(hstr) ? TRUE : FALSE;
}

PDRAGINFO DrgAllocDraginfo(ULONG cditem) {
    // cditem is stored as a USHORT, so a larger count would be cut off.
    if (cditem == 0 || cditem > 65535) return nullptr;
    size_t size = sizeof(DRAGINFO) + (size_t)cditem * sizeof(DRAGITEM);
    // Header and items share one block, with the items directly behind the header. Zeroed memory
    // means that items not yet set have string handles of 0.
    PDRAGINFO p = (PDRAGINFO)calloc(1, size);
    if (!p) return nullptr;
    p->cbDraginfo = (ULONG)size;
    p->cbDragitem = sizeof(DRAGITEM);
    p->cditem = (USHORT)cditem;
    p->usOperation = DO_DEFAULT;
    std::lock_guard<std::mutex> g(dragLock);
    infos.insert(p);
    return p;
}

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> g(dragLock);
    return infos.count(pdinfo) ? TRUE : FALSE;
}

BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> g(dragLock);
    // The record leaves the set before it is freed, so a second call with the same pointer returns
    // FALSE.
    if (!infos.erase(pdinfo)) return FALSE;
    free(pdinfo);
    return TRUE;
}

// Null for a record that is not registered or an index past the last item. The lock is already
// released when the pointer is returned, so the record must not be freed while the item is in use.
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG ulIndex) {
    if (!DrgAccessDraginfo(pdinfo) || ulIndex >= pdinfo->cditem) return nullptr;
    return (PDRAGITEM)((BYTE*)pdinfo + sizeof(DRAGINFO) + (size_t)ulIndex * pdinfo->cbDragitem);
}

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) { return DrgAccessDraginfo(pdinfo) ? pdinfo->cditem : 0; }

// Copies the item with its handle values, not the strings behind them; those remain to be deleted
// separately.
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem) {
    PDRAGITEM slot = DrgQueryDragitemPtr(pdinfo, iItem);
    if (!slot || !pditem || cbBuffer < sizeof(DRAGITEM)) return FALSE;
    *slot = *pditem;
    return TRUE;
}

// A null mechanism or format matches anything; otherwise the comparison is exact, including case.
// The string is copied out so that parsing runs without the lock.
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt) {
    if (!pditem) return FALSE;
    std::string rmf;
    {
        std::lock_guard<std::mutex> g(dragLock);
        auto it = strings.find(pditem->hstrRMF);
        if (it == strings.end()) return FALSE;
        rmf = it->second;
    }
    for (auto& [m, f] : ParseRMF(rmf))
        if ((!pszMech || m == pszMech) && (!pszFmt || f == pszFmt)) return TRUE;
    return FALSE;
}

// Must run before DrgFreeDraginfo, since the handles are read from the record. Handles that are 0
// or already deleted are simply not found.
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
    if (!DrgAccessDraginfo(pdinfo)) return FALSE;
    for (ULONG i = 0; i < pdinfo->cditem; i++) {
        PDRAGITEM it = DrgQueryDragitemPtr(pdinfo, i);
        for (HSTR h : {it->hstrType, it->hstrRMF, it->hstrContainerName, it->hstrSourceName, it->hstrTargetName})
            DrgDeleteStrHandle(h);
    }
    return TRUE;
}

// Only existing local regular files qualify; the window gets one item per
// file. The record is the window's to free (DrgFreeDraginfo); whatever it
// leaves is released here once it has answered.
MRESULT DrgDeliverFiles(HWND hwnd, const char* const* posixPaths, ULONG count, LONG x, LONG y, BOOL drop) {
    std::vector<std::string> files;
    for (ULONG i = 0; i < count; i++) {
        struct stat st;
        if (posixPaths[i] && stat(posixPaths[i], &st) == 0 && S_ISREG(st.st_mode)) files.push_back(posixPaths[i]);
    }
    // Nothing here can ever be accepted, hence DOR_NEVERDROP; a record that cannot be allocated
    // gives the milder DOR_NODROP.
    if (files.empty()) return MRFROM2SHORT(DOR_NEVERDROP, 0);
    PDRAGINFO info = DrgAllocDraginfo((ULONG)files.size());
    if (!info) return MRFROM2SHORT(DOR_NODROP, 0);
    info->xDrop = (SHORT)x;
    info->yDrop = (SHORT)y;
    info->usOperation = DO_DEFAULT;
    // Handles are also kept outside the record, because the window may free it while answering and
    // the items could then no longer be read.
    std::vector<HSTR> handles;
    for (size_t i = 0; i < files.size(); i++) {
        std::string dos = PosixPathToDos(files[i].c_str());
        // Splits behind the last backslash: "C:\DIR\A.TXT" gives the container "C:\DIR\" and the
        // name "A.TXT". Without a backslash the container is empty.
        size_t slash = dos.rfind('\\');
        std::string dir = slash == std::string::npos ? "" : dos.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? dos : dos.substr(slash + 1);
        DRAGITEM item{};
        item.hwndItem = 0;
        item.ulItemID = (ULONG)i;
        item.hstrType = DrgAddStrHandle(DRT_UNKNOWN);
        item.hstrRMF = DrgAddStrHandle("<" DRM_OS2FILE "," DRF_UNKNOWN ">");
        item.hstrContainerName = DrgAddStrHandle(dir.c_str());
        item.hstrSourceName = DrgAddStrHandle(name.c_str());
        item.hstrTargetName = DrgAddStrHandle(name.c_str());
        item.fsControl = 0;
        item.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
        DrgSetDragitem(info, &item, sizeof item, (ULONG)i);
        for (HSTR h : {item.hstrType, item.hstrRMF, item.hstrContainerName, item.hstrSourceName, item.hstrTargetName})
            handles.push_back(h);
    }
    // The send returns only after the window has answered, so the record and its strings stay
    // available to the handler throughout.
    MRESULT r = WinSendMsg(hwnd, drop ? DM_DROP : DM_DRAGOVER, MPFROMP(info), MPFROM2SHORT(x, y));
    // Both cleanups tolerate a window that has already deleted strings or freed the record: the
    // lookups then find nothing.
    for (HSTR h : handles) DrgDeleteStrHandle(h);
    DrgFreeDraginfo(info);
    return r;
}
