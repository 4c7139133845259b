// The spooler over CUPS: the queues are the scheduler's destinations, the
// default queue is CUPS's default destination, the printer device contexts
// get the page of the queue's media and resolution, a finished document is
// sent as a PostScript job, and job properties are edited in a dialog built
// from the options the queue supports.
#include "platform/pmspl.h"

#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cupsapi.h"
#include "platform/pmdos.h"
#include "platform/pmwin.h"

namespace {

// Driver data: the DRIVDATA header, then "name=value" strings each ending
// in a NUL, the list ending in an empty string.
const LONG JobDataSize = 1024;
// Measured with offsetof, so the option area starts exactly at abGeneralData and is JobDataSize
// bytes long, whatever array length or padding the header declares.
const LONG DrivDataSize = (LONG)offsetof(DRIVDATA, abGeneralData) + JobDataSize;
const LONG PelLimit = 1L << 26;  // the graphics layer's largest page

typedef std::vector<std::pair<std::string, std::string>> OptionList;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t n) { return (n + 7) & ~(size_t)7; }

// The walk is bounded by d->cb and not by the text, so a list without its final empty string still
// ends at the buffer's edge. Null data, or data with no room after the header, gives an empty
// list.
OptionList ReadJobOptions(const DRIVDATA* d) {
    OptionList out;
    if (!d || d->cb <= (LONG)offsetof(DRIVDATA, abGeneralData)) return out;
    const char* p = d->abGeneralData;
    const char* end = (const char*)d + d->cb;
    while (p < end && *p) {
        size_t len = strnlen(p, (size_t)(end - p));
        if (p + len >= end) break;  // not terminated: ignore the rest
        std::string item(p, len);
        // The split is at the first '=', so a value may contain further ones. Items without '=' or
        // with an empty name are dropped, and vanish for good when the list is next written back.
        size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0) out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        p += len + 1;
    }
    return out;
}

// The size is checked before the first byte is written, so a false result leaves the old options
// as they were.
bool WriteJobOptions(DRIVDATA* d, const OptionList& list) {
    LONG room = d->cb - (LONG)offsetof(DRIVDATA, abGeneralData);
    // One byte is for the empty string that ends the list, and two more per option are for '=' and
    // NUL. A list of just sides=one-sided needs 5 + 9 + 2 + 1 = 17 bytes.
    size_t need = 1;
    for (auto& [k, v] : list) need += k.size() + v.size() + 2;
    if (room <= 0 || need > (size_t)room) return false;
    char* p = d->abGeneralData;
    for (auto& [k, v] : list) {
        std::string item = k + "=" + v;
        memcpy(p, item.c_str(), item.size() + 1);
        p += item.size() + 1;
    }
    // Clearing the rest writes the ending empty string and wipes what remains of a longer earlier
    // list. The size check guarantees at least one byte here.
    memset(p, 0, (size_t)room - (size_t)(p - d->abGeneralData));
    return true;
}

// ---- Destinations

// "name/instance" into its two parts.
struct DestName {
    // A queue without a slash has an empty instance, which Dest passes to CUPS as a null pointer.
    std::string name, instance;
    explicit DestName(const char* queue) {
        std::string q = queue ? queue : "";
        size_t slash = q.find('/');
        name = q.substr(0, slash);
        if (slash != std::string::npos) instance = q.substr(slash + 1);
    }
};

// A destination with its information; the connection is the calling
// thread's own (libcups keeps one per thread).
struct Dest {
    // The connection is borrowed and is not closed here, while dest and info are owned and freed
    // by the destructor. Copying is disabled because two copies would free the same pointers.
    http_t* http;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    explicit Dest(const char* queue, http_t* connection = CUPS_HTTP_DEFAULT) : http(connection) {
        DestName n(queue);
        // Leaving here keeps both pointers null, so ok() is false and the destructor makes no CUPS
        // call. Callers must test ok() before using dest or info.
        if (n.name.empty() || !Cups()) return;
        dest = Cups()->cupsGetNamedDest(http, n.name.c_str(), n.instance.empty() ? nullptr : n.instance.c_str());
        if (dest) info = Cups()->cupsCopyDestInfo(http, dest);
    }
    ~Dest() {
        if (info) Cups()->cupsFreeDestInfo(info);
        if (dest) Cups()->cupsFreeDests(1, dest);
    }
    bool ok() const { return dest && info; }
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
};

// The pointer belongs to the destination and dies with it; null means that the option is not set.
const char* DestOption(const cups_dest_t* d, const char* name) {
    return Cups()->cupsGetOption(name, d->num_options, d->options);
}

// The destination's own options that are job options (lpoptions defaults
// and the scheduler's -default values), then the job properties over them.
OptionList JobOptions(const cups_dest_t* d, const DRIVDATA* driv) {
    OptionList out;
    for (int i = 0; i < d->num_options; i++) {
        std::string n = d->options[i].name;
        // These describe the device or its supplies and are not requests for a job, so they must
        // not be sent along with one.
        if (n.rfind("printer-", 0) == 0 || n.rfind("marker-", 0) == 0 || n == "device-uri") continue;
        out.emplace_back(n, d->options[i].value);
    }
    // A job property takes the place of the queue's value instead of being appended, because Find
    // returns the first match and would otherwise see the queue's value.
    for (auto& [k, v] : ReadJobOptions(driv)) {
        bool replaced = false;
        for (auto& o : out)
            if (o.first == k) o.second = v, replaced = true;
        if (!replaced) out.emplace_back(k, v);
    }
    return out;
}

// The result points into the list's own string, so it holds only while the list is alive and
// unchanged.
const char* Find(const OptionList& list, const char* name) {
    for (auto& [k, v] : list)
        if (k == name) return v.c_str();
    return nullptr;
}

// A missing attribute and one whose value is not a string both come back as an empty string, which
// JobMedia takes as no name given.
std::string DefaultString(const Dest& d, const char* option) {
    ipp_attribute_t* a = Cups()->cupsFindDestDefault(d.http, d.dest, d.info, option);
    const char* s = a ? Cups()->ippGetString(a, 0, nullptr) : nullptr;
    return s ? s : "";
}

// A media name the queue does not list: a PWG, legacy IPP or PPD name.
pwg_media_t* KnownMedia(const std::string& name) {
    if (name.empty()) return nullptr;
    // The standard name is tried before the legacy and PPD spellings, and the first table that
    // knows the name decides. Null means that none does.
    if (pwg_media_t* m = Cups()->pwgMediaForPWG(name.c_str())) return m;
    if (pwg_media_t* m = Cups()->pwgMediaForLegacy(name.c_str())) return m;
    return Cups()->pwgMediaForPPD(name.c_str());
}

// The media of a job: its option, else the queue's default. The size is in
// hundredths of a millimetre.
bool JobMedia(const Dest& d, const OptionList& opts, std::string* name, int* width, int* length) {
    std::string media = Find(opts, "media") ? Find(opts, "media") : "";
    // The media option may list several keywords separated by commas, such as a size and a tray;
    // the first is taken as the size, so "a4,upper" becomes "a4".
    media = media.substr(0, media.find(','));
    if (media.empty()) media = DefaultString(d, "media");
    cups_size_t size{};
    // The queue's own list is asked first. A name it lacks but the standard tables know is still
    // honoured, and the queue's default is used only when the name leads nowhere. The order keeps
    // an explicit choice from being replaced by the default.
    if (!media.empty() &&
        Cups()->cupsGetDestMediaByName(d.http, d.dest, d.info, media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        *name = size.media;
    } else if (pwg_media_t* m = KnownMedia(media)) {
        // The table entry is copied into size so that the code after the branches can treat all
        // sources alike.
        snprintf(size.media, sizeof size.media, "%s", m->pwg);
        size.width = m->width;
        size.length = m->length;
        *name = m->pwg;
    } else if (Cups()->cupsGetDestMediaDefault(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        *name = size.media;
    } else {
        return false;
    }
    *width = size.width;
    *length = size.length;
    // A zero or negative size counts as failure, so callers must look at the result before using
    // the width and length already stored.
    return size.width > 0 && size.length > 0;
}

// "300dpi", "600x300dpi", "118dpcm" into dots per inch.
bool ParseResolution(const char* text, LONG* x, LONG* y) {
    int a = 0, b = 0;
    char unit[8] = "";
    if (!text) return false;
    // The two-number form has to be tried first: the shorter pattern would also accept
    // "600x300dpi", reading 600 and the unit "x300dpi". The width 7 leaves room for the NUL in
    // unit.
    if (sscanf(text, "%dx%d%7s", &a, &b, unit) == 3) {
    } else if (sscanf(text, "%d%7s", &a, unit) == 2) {
        b = a;
    } else {
        return false;
    }
    // An unknown unit gives 0 and is refused below. For dots per centimetre, 118 * 2.54 = 299.72,
    // which rounds to 300. The outputs are written only on success, so JobResolution keeps its
    // preset 300 after a failed parse.
    double f = strcmp(unit, "dpcm") == 0 ? 2.54 : strcmp(unit, "dpi") == 0 ? 1.0 : 0.0;
    if (f == 0.0 || a <= 0 || b <= 0 || a > 10000 || b > 10000) return false;
    *x = (LONG)std::lround(a * f);
    *y = (LONG)std::lround(b * f);
    return true;
}

// The job's option wins, then the queue's default, then 300 by 300. There is no failure result,
// since the caller can always lay out a page with what it gets.
void JobResolution(const Dest& d, const OptionList& opts, LONG* x, LONG* y) {
    *x = *y = 300;
    if (ParseResolution(Find(opts, "printer-resolution"), x, y)) return;
    ipp_attribute_t* a = Cups()->cupsFindDestDefault(d.http, d.dest, d.info, "printer-resolution");
    int xr = 0, yr = 0;
    ipp_res_t units;
    // The unit is looked at only after a positive result, because units has no value of its own
    // before the call fills it.
    if (a && (xr = Cups()->ippGetResolution(a, 0, &yr, &units)) > 0 && yr > 0) {
        double f = units == IPP_RES_PER_CM ? 2.54 : 1.0;
        *x = (LONG)std::lround(xr * f);
        *y = (LONG)std::lround(yr * f);
    }
}

// The last page each queue was found to have: a document prepared while
// the scheduler is away still gets its page and fails only when it is sent,
// with the scheduler's own message.
struct PageCache {
    // The size is in pels at the stored resolution, so the four values belong together and are
    // replaced as one.
    LONG cx, cy, dpiX, dpiY;
};
// Guards pageCache. It is taken only after the CUPS calls are done, so a slow scheduler does not
// hold up other users of the cache.
std::mutex cacheLock;
// The key is the whole queue string with its instance, so "laser" and "laser/draft" keep separate
// pages.
std::map<std::string, PageCache> pageCache;

// Asks the queue for media and resolution, converts them to pels and remembers the result. If the
// queue or its media cannot be had, the remembered page is returned instead, and FALSE only when
// there is none.
BOOL PageInfo(const DEVOPENSTRUC* dop, LONG* cx, LONG* cy, LONG* dpiX, LONG* dpiY) {
    const char* queue = dop->pszLogAddress;
    if (!queue || !*queue) return FALSE;
    Dest d(queue);
    std::string media;
    int width = 0, length = 0;
    OptionList opts = d.ok() ? JobOptions(d.dest, dop->pdriv) : OptionList();
    if (d.ok() && JobMedia(d, opts, &media, &width, &length)) {
        LONG x, y;
        JobResolution(d, opts, &x, &y);
        // Hundredths of a millimetre to inches. A4 is 21000 by 29700, or 8.268 by 11.693 inches,
        // which at 300 dpi gives 2480 by 3508 pels.
        double w = width / 2540.0, h = length / 2540.0;
        // The resolution must be final before the pel counts are worked out: it may be lowered
        // here, and a page computed from the old one would be too large and would not match the
        // stored dpi.
        SplFitResolution(w, h, &x, &y);
        *dpiX = x;
        *dpiY = y;
        *cx = (LONG)std::lround(w * x);
        *cy = (LONG)std::lround(h * y);
        std::lock_guard<std::mutex> g(cacheLock);
        pageCache[queue] = PageCache{*cx, *cy, *dpiX, *dpiY};
        return TRUE;
    }
    // The remembered page reflects the job properties of the last successful call, which may
    // differ from the ones passed now.
    std::lock_guard<std::mutex> g(cacheLock);
    auto it = pageCache.find(queue);
    if (it == pageCache.end()) return FALSE;
    *cx = it->second.cx;
    *cy = it->second.cy;
    *dpiX = it->second.dpiX;
    *dpiY = it->second.dpiY;
    return TRUE;
}

// ---- The page as PostScript

// ASCII85 of the bytes, in lines of at most 76 characters of which none
// starts with "%", so that no line of the data looks like a comment to the
// programs that read the job's structure.
void PutASCII85(std::string& out, const unsigned char* p, size_t n) {
    size_t column = 0;
    // Line breaks and the space before a leading "%" can be added freely, because the ASCII85
    // decoder skips white space.
    auto put = [&](char c) {
        if (column == 0 && c == '%') {
            out += ' ';
            column++;
        }
        out += c;
        if (++column >= 76) {
            out += '\n';
            column = 0;
        }
    };
    for (size_t i = 0; i < n; i += 4) {
        size_t k = n - i < 4 ? n - i : 4;
        uint32_t v = 0;
        // Bytes go in with the first one highest, and a short last group is filled up with zero
        // bytes.
        for (size_t j = 0; j < 4; j++) v = v << 8 | (j < k ? p[i + j] : 0);
        // The one-character form stands for four zero bytes, so it is not allowed for a short
        // group: two zero bytes at the end are written as "!!!".
        if (k == 4 && v == 0) {
            put('z');
            continue;
        }
        char c[5];
        // The remainders come out lowest digit first, so the array is filled from its end.
        for (int j = 4; j >= 0; j--) {
            c[j] = (char)('!' + v % 85);
            v /= 85;
        }
        // A group of k bytes is written as k + 1 characters, which tells the decoder how many
        // bytes to return. The single byte 1 becomes 0x01000000, with leading digits 0 and 27, and
        // is written as "!<".
        for (size_t j = 0; j <= k; j++) put(c[j]);
    }
    out += "~>\n";
}

// The top byte is masked off, so pels that differ only there are treated alike.
bool IsWhite(uint32_t v) { return (v & 0xFFFFFF) == 0xFFFFFF; }

// One page: the rectangle of its non-white pels as a Flate-compressed
// image placed where it lies on the page. False when memory ran out.
bool PutPage(std::string& out, const PMPRINTPAGE& page, ULONG number, LONG dpiX, LONG dpiY) {
    // The box starts inside out, with the low edges at the page size and the high edges at 0, so a
    // blank page fails the test x1 > x0 and gets no image. The high edges are exclusive.
    LONG x0 = page.cx, x1 = 0, y0 = page.cy, y1 = 0;
    bool grey = true;
    for (LONG y = 0; y < page.cy; y++) {
        const ULONG* row = page.rgb + (size_t)y * page.cx;
        for (LONG x = 0; x < page.cx; x++) {
            if (IsWhite(row[x])) continue;
            x0 = x < x0 ? x : x0;
            x1 = x + 1 > x1 ? x + 1 : x1;
            y0 = y < y0 ? y : y0;
            // Rows are visited in rising order, so the latest row with ink is also the last one
            // and no comparison is needed.
            y1 = y + 1;
            uint32_t v = row[x];
            // One coloured pel switches the whole image to three components. White pels are
            // skipped above, which does no harm as they are grey themselves.
            grey = grey && ((v >> 16) & 0xFF) == ((v >> 8) & 0xFF) && ((v >> 8) & 0xFF) == (v & 0xFF);
        }
    }
    char text[600];
    snprintf(text, sizeof text, "%%%%Page: %u %u\n", (unsigned)number, (unsigned)number);
    out += text;
    if (x1 > x0 && y1 > y0) {
        LONG w = x1 - x0, h = y1 - y0;
        int comps = grey ? 1 : 3;
        // Allocated before deflateInit, so that an exception here has no zlib state to release;
        // EncodeDocument catches it.
        std::vector<unsigned char> rowBytes((size_t)w * comps);
        z_stream z{};
        if (deflateInit(&z, 6) != Z_OK) return false;
        std::vector<unsigned char> packed;
        try {
            // Room for the worst case is reserved up front, because the loop below gives deflate
            // no further output space. The exception is caught on the spot since the zlib state
            // must be ended first.
            packed.resize(compressBound((uLong)((size_t)w * h * comps)) + 64);
        } catch (...) {
            deflateEnd(&z);
            return false;
        }
        z.next_out = packed.data();
        z.avail_out = (uInt)std::min<size_t>(packed.size(), 0x7FFFFFFF);
        for (LONG y = y0; y < y1; y++) {
            const ULONG* row = page.rgb + (size_t)y * page.cx + x0;
            for (LONG x = 0; x < w; x++) {
                uint32_t v = row[x];
                if (grey) {
                    // In a grey image the three components are equal, so the lowest byte speaks
                    // for all of them.
                    rowBytes[(size_t)x] = (unsigned char)v;
                } else {
                    rowBytes[(size_t)x * 3] = (unsigned char)(v >> 16);
                    rowBytes[(size_t)x * 3 + 1] = (unsigned char)(v >> 8);
                    rowBytes[(size_t)x * 3 + 2] = (unsigned char)v;
                }
            }
            z.next_in = rowBytes.data();
            z.avail_in = (uInt)rowBytes.size();
            // Rows are fed one at a time, so the page is never held as a second full uncompressed
            // copy. The last row carries Z_FINISH, which makes deflate write out what it still
            // holds and close the stream.
            if (deflate(&z, y + 1 == y1 ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
                deflateEnd(&z);
                return false;
            }
        }
        size_t packedSize = packed.size() - z.avail_out;
        deflateEnd(&z);
        // Points per pel, at 72 points to the inch: 0.24 at 300 dpi.
        double px = 72.0 / dpiX, py = 72.0 / dpiY;
        // PostScript measures up from the bottom of the page while rows run down from the top,
        // hence page.cy - y1 and the negative height in the matrix. On a page of 3508 rows at 300
        // dpi, ink in rows 100 to 1099 is placed (3508 - 1100) * 0.24 = 577.92 points up and is
        // 240 points high.
        snprintf(text, sizeof text,
                 "gsave\n%.4f %.4f translate %.4f %.4f scale\n/Device%s setcolorspace\n"
                 "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8 /Decode [%s]\n"
                 "   /ImageMatrix [%d 0 0 %d 0 %d]\n"
                 "   /DataSource currentfile /ASCII85Decode filter /FlateDecode filter >> image\n",
                 x0 * px, (page.cy - y1) * py, w * px, h * py, grey ? "Gray" : "RGB", (int)w, (int)h,
                 grey ? "0 1" : "0 1 0 1 0 1", (int)w, (int)-h, (int)h);
        out += text;
        PutASCII85(out, packed.data(), packedSize);
        out += "grestore\n";
    }
    // Written for blank pages too, so the sheets agree with the page count in the header.
    out += "showpage\n";
    return true;
}

// Running out of memory, in the strings here or in PutPage, ends as false and not as an exception.
// The output may then be incomplete and must not be sent.
bool EncodeDocument(std::string& out, PCSZ title, const PMPRINTPAGE* pages, ULONG count, LONG dpiX, LONG dpiY) {
    // The first page sets the paper size for the whole document; without pages the size is 0 by 0.
    LONG cx = count ? pages[0].cx : 0, cy = count ? pages[0].cy : 0;
    char text[600];
    // The bounding box is whole points rounded up so that it covers the page: 2480 pels at 300 dpi
    // are 595.2 points, written as 596, while PageSize keeps 595.20. The page size request runs
    // under "stopped", so a device that refuses it still prints the job, and cleartomark removes
    // what the error left on the stack.
    snprintf(text, sizeof text,
             "%%!PS-Adobe-3.0\n%%%%Creator: Pixoran\n%%%%Title: %.200s\n%%%%LanguageLevel: 3\n"
             "%%%%BoundingBox: 0 0 %d %d\n%%%%Pages: %u\n%%%%EndComments\n"
             "%%%%BeginSetup\n[{\n<< /PageSize [%.2f %.2f] >> setpagedevice\n} stopped cleartomark\n%%%%EndSetup\n",
             title, (int)std::ceil(cx * 72.0 / dpiX), (int)std::ceil(cy * 72.0 / dpiY), (unsigned)count,
             cx * 72.0 / dpiX, cy * 72.0 / dpiY);
    try {
        out = text;
        for (ULONG i = 0; i < count; i++)
            if (!PutPage(out, pages[i], i + 1, dpiX, dpiY)) return false;
        out += "%%Trailer\n%%EOF\n";
    } catch (...) {
        return false;
    }
    return true;
}

// ---- Sending a job

struct Job {
    // Filled by Spool and worked on by the sending thread. The strings are copies, but pages
    // points at the caller's memory, which is valid because Spool does not return before that
    // thread has ended.
    std::string queue, title, document;
    const PMPRINTPAGE* pages;
    ULONG count;
    LONG dpiX, dpiY;
    OptionList options;  // the job properties
    std::string error;   // empty when the job was accepted
    std::string media;
};

// libcups keeps the last error per thread, so this must be called on the thread whose call failed
// and before another CUPS call replaces the text.
std::string LastError(const char* fallback) {
    const char* e = Cups()->cupsLastErrorString();
    return e && *e ? e : fallback;
}

void SubmitTo(http_t* http, Job* job);

// The scheduler is reached first, so that a scheduler that is away is
// reported as such and not as a missing queue.
void Submit(Job* job) {
    if (!Cups()) {
        job->error = "printing is not available: " + CupsLoadError();
        return;
    }
    // The document is encoded before the connection is opened, so the scheduler is not kept
    // waiting while pages are compressed.
    if (!EncodeDocument(job->document, job->title.c_str(), job->pages, job->count, job->dpiX, job->dpiY)) {
        job->error = "Not enough memory for the page.";
        return;
    }
    // A blocking connection, given up after 30000 milliseconds.
    http_t* http = Cups()->httpConnect2(Cups()->cupsServer(), Cups()->ippPort(), nullptr, AF_UNSPEC, Cups()->cupsEncryption(), 1, 30000, nullptr);
    if (!http) {
        job->error = std::string("the print scheduler (") + Cups()->cupsServer() + ") cannot be reached: " +
                     LastError("no connection");
        return;
    }
    // SubmitTo has its own scope for the Dest, which is therefore destroyed before the connection
    // it uses is closed.
    SubmitTo(http, job);
    Cups()->httpClose(http);
}

void SubmitTo(http_t* http, Job* job) {
    Dest d(job->queue.c_str(), http);
    if (!d.ok()) {
        job->error = LastError("The printer or class does not exist.");
        return;
    }
    // No driver data is passed, because the job properties were already copied into job->options;
    // they are laid over the queue's options below by the same rule as in JobOptions.
    OptionList opts = JobOptions(d.dest, nullptr);
    for (auto& [k, v] : job->options) {
        bool replaced = false;
        for (auto& o : opts)
            if (o.first == k) o.second = v, replaced = true;
        if (!replaced) opts.emplace_back(k, v);
    }
    // The page was laid out on this media; the job says so, whatever the
    // queue's default is by now.
    std::string media;
    int width, length;
    if (JobMedia(d, opts, &media, &width, &length)) {
        bool replaced = false;
        for (auto& o : opts)
            if (o.first == "media") o.second = media, replaced = true;
        if (!replaced) opts.emplace_back("media", media);
    }
    // cupsAddOption returns the new count and may move the array, so both n and list are carried
    // from call to call.
    cups_option_t* list = nullptr;
    int n = 0;
    for (auto& [k, v] : opts) n = Cups()->cupsAddOption(k.c_str(), v.c_str(), n, &list);
    int id = 0;
    // The status codes up to this one are the successful ones, including those where the scheduler
    // ignored or replaced an option. A usable job also needs a positive id.
    if (Cups()->cupsCreateDestJob(d.http, d.dest, d.info, &id, job->title.c_str(), n, list) >
            IPP_STATUS_OK_CONFLICTING ||
        id <= 0) {
        job->error = LastError("The job was refused.");
    } else if (Cups()->cupsStartDestDocument(d.http, d.dest, d.info, id, job->title.c_str(),
                                     CUPS_FORMAT_POSTSCRIPT, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        job->error = LastError("The document was refused.");
    } else {
        const char* p = job->document.data();
        size_t left = job->document.size();
        bool sent = true;
        while (left && sent) {
            // Pieces of at most 64 KB: 150000 bytes go out as 65536, 65536 and 18928.
            size_t k = left < 65536 ? left : 65536;
            sent = Cups()->cupsWriteRequestData(d.http, p, k) == HTTP_STATUS_CONTINUE;
            p += k;
            left -= k;
        }
        // The request has to be finished even after a failed write, so that the scheduler's answer
        // is read before the connection is used for the cancel.
        ipp_status_t st = Cups()->cupsFinishDestDocument(d.http, d.dest, d.info);
        if (!sent || st > IPP_STATUS_OK_CONFLICTING) job->error = LastError("The document could not be sent.");
        // The job already exists at the scheduler by now; without the cancel, one with a missing
        // or partial document could stay in the queue.
        if (!job->error.empty()) Cups()->cupsCancelDestJob(d.http, d.dest, id);
    }
    Cups()->cupsFreeOptions(n, list);
}

// Encodes and sends the job from a thread of its own; the main thread
// waits in the layer, so its windows keep being served meanwhile.
void SubmitAndWait(Job* job) {
    HEV done = 0;
    // Without a semaphore the job is still sent, but on the calling thread, which then serves no
    // requests until it is done.
    if (DosCreateEventSem(nullptr, &done, 0, FALSE) != NO_ERROR) {
        Submit(job);
        return;
    }
    // The thread works on the caller's Job through a bare pointer, which stays valid because this
    // function joins before it returns. The caller must not touch the job until then.
    std::thread t([job, done] {
        Submit(job);
        DosPostEventSem(done);
    });
    // If the thread posts before this wait starts, nothing is lost: the semaphore stays posted and
    // the wait returns at once.
    DosWaitEventSem(done, SEM_INDEFINITE_WAIT);
    // The join comes before the close, so the thread has left DosPostEventSem when the handle goes
    // away. It also makes the thread's writes to the job visible here.
    t.join();
    DosCloseEventSem(done);
}

void ShowJobError(const Job& job) {
    char text[700];
    // The precisions limit the three inserted texts to 560 characters together, so the end of the
    // message is not cut off by the buffer.
    snprintf(text, sizeof text, "The job \"%.60s\" was not printed on %.100s: %.400s", job.title.c_str(),
             job.queue.c_str(), job.error.c_str());
    WinMessageBox(HWND_DESKTOP, WinQueryActiveWindow(HWND_DESKTOP), text, "Print Job Error", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
}

// Copies the document's settings into a Job, waits for it to be sent, and shows the error box on
// the calling thread. An empty error string is the sign of success.
BOOL Spool(const DEVOPENSTRUC* dop, PCSZ docName, const PMPRINTPAGE* pages, ULONG count, LONG dpiX, LONG dpiY) {
    Job job;
    job.queue = dop->pszLogAddress ? dop->pszLogAddress : "";
    job.title = docName && *docName ? docName : "Untitled";
    job.options = ReadJobOptions(dop->pdriv);
    job.pages = pages;
    job.count = count;
    job.dpiX = dpiX;
    job.dpiY = dpiY;
    SubmitAndWait(&job);
    if (job.error.empty()) return TRUE;
    ShowJobError(job);
    return FALSE;
}

// ---- The job properties dialog

const ULONG VIS = WS_VISIBLE | WS_TABSTOP;
// Labels sit 2 units above their field's y, which lines up the 18 high text with the 22 high
// field. Heights count up from the bottom of the dialog, so the media row at 204 is the top one.
#define JLABEL(id, y, t) {WC_STATIC, SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE, id, 12, y, 110, 18, t}
#define JLIST(id, y) {WC_COMBOBOX, CBS_DROPDOWNLIST | VIS, id, 126, y, 250, 22, ""}
const DLGITEMDEF jobItems[] = {
    JLABEL(9011, 206, "Media:"),
    JLIST(IDC_JOB_MEDIA, 204),
    JLABEL(9012, 172, "Resolution:"),
    JLIST(IDC_JOB_RESOLUTION, 170),
    JLABEL(9013, 138, "Sides:"),
    JLIST(IDC_JOB_SIDES, 136),
    JLABEL(9014, 104, "Color mode:"),
    JLIST(IDC_JOB_COLOR, 102),
    JLABEL(9015, 70, "Copies:"),
    {WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT | VIS, IDC_JOB_COPIES, 126, 68, 90, 22, ""},
    {WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | VIS, DID_OK, 12, 14, 90, 28, "OK"},
    {WC_BUTTON, BS_PUSHBUTTON | VIS, DID_CANCEL, 110, 14, 90, 28, "Cancel"},
};
const DLGDEF jobDialog[] = {
    {DLG_JOBPROPERTIES, "Job Properties", WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, 200, 200, 390, 268,
     jobItems, (ULONG)(sizeof jobItems / sizeof jobItems[0])},
};

// The two vectors run in parallel, and their index is also the item's index in the list box: the
// label is shown, the value at the same place is stored in the driver data.
struct Choice {
    ULONG id;
    const char* option;
    std::vector<std::string> values, labels;
};

// driv is the caller's buffer and is changed only when ApplyJobDialog succeeds. The order of rows
// matters, because FillChoices addresses media, resolution and the two keyword options by index.
struct JobDialog {
    PDRIVDATA driv;
    std::string queue;
    Choice rows[4] = {{IDC_JOB_MEDIA, "media", {}, {}},
                      {IDC_JOB_RESOLUTION, "printer-resolution", {}, {}},
                      {IDC_JOB_SIDES, "sides", {}, {}},
                      {IDC_JOB_COLOR, "print-color-mode", {}, {}}};
    LONG copies = 1, maxCopies = 1;
};
// The way JobDlgProc finds its state. DeviceModes sets it around WinDlgBox and puts the former
// value back afterwards.
JobDialog* jobDialogNow;

// Turns an option keyword into a label: "two-sided-long-edge" becomes "Two sided long edge".
std::string Capitalised(std::string s) {
    for (char& c : s)
        if (c == '-') c = ' ';
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = (char)(s[0] - 32);
    return s;
}

std::string MediaLabel(const Dest& d, cups_size_t* size) {
    const char* local = Cups()->cupsLocalizeDestMedia(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT, size);
    pwg_media_t* m = Cups()->pwgMediaForPWG(size->media);
    char text[200];
    // The localized name is preferred, then the PPD name, then the raw media name. With the size
    // added, A4 reads "A4 (210 x 297 mm)" if its name is given as A4.
    const char* name = local && *local ? local : m && m->ppd ? m->ppd : size->media;
    snprintf(text, sizeof text, "%s (%.0f x %.0f mm)", name, size->width / 100.0, size->length / 100.0);
    return text;
}

void FillChoices(JobDialog* j, const Dest& d) {
    int n = Cups()->cupsGetDestMediaCount(d.http, d.dest, d.info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < n; i++) {
        cups_size_t size{};
        // Skipping before either push keeps values and labels in step; the row's index may then be
        // lower than i.
        if (!Cups()->cupsGetDestMediaByIndex(d.http, d.dest, d.info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
        j->rows[0].values.push_back(size.media);
        j->rows[0].labels.push_back(MediaLabel(d, &size));
    }
    if (ipp_attribute_t* a = Cups()->cupsFindDestSupported(d.http, d.dest, d.info, "printer-resolution")) {
        for (int i = 0; i < Cups()->ippGetCount(a); i++) {
            int y = 0;
            ipp_res_t units;
            int x = Cups()->ippGetResolution(a, i, &y, &units);
            const char* u = units == IPP_RES_PER_CM ? "dpcm" : "dpi";
            char v[40], l[40];
            // The value must keep a form that ParseResolution can read back, such as "600dpi" or
            // "600x300dpi"; the spaced form is for display.
            if (x == y) snprintf(v, sizeof v, "%d%s", x, u), snprintf(l, sizeof l, "%d %s", x, u);
            else snprintf(v, sizeof v, "%dx%d%s", x, y, u), snprintf(l, sizeof l, "%d x %d %s", x, y, u);
            j->rows[1].values.push_back(v);
            j->rows[1].labels.push_back(l);
        }
    }
    for (int r = 2; r < 4; r++)
        if (ipp_attribute_t* a = Cups()->cupsFindDestSupported(d.http, d.dest, d.info, j->rows[r].option))
            for (int i = 0; i < Cups()->ippGetCount(a); i++)
                if (const char* s = Cups()->ippGetString(a, i, nullptr)) {
                    j->rows[r].values.push_back(s);
                    j->rows[r].labels.push_back(Capitalised(s));
                }
    j->maxCopies = 1;
    if (ipp_attribute_t* a = Cups()->cupsFindDestSupported(d.http, d.dest, d.info, "copies")) {
        int upper = 1;
        // The queue states its copies as a range or as a single number. Either way the upper bound
        // is held between 1 and 999.
        if (Cups()->ippGetValueTag(a) == IPP_TAG_RANGE) Cups()->ippGetRange(a, 0, &upper);
        else upper = Cups()->ippGetInteger(a, 0);
        j->maxCopies = upper < 1 ? 1 : upper > 999 ? 999 : upper;
    }
}

// The current value of an option: the job properties, the destination's
// own option, the queue's default.
std::string CurrentValue(const JobDialog* j, const Dest& d, const char* option) {
    // This follows the order of precedence that a job uses, so the dialog opens on the values that
    // would apply.
    if (PCSZ v = SplQueryJobOption(j->driv, option)) return v;
    if (const char* v = DestOption(d.dest, option)) return v;
    ipp_attribute_t* a = Cups()->cupsFindDestDefault(d.http, d.dest, d.info, option);
    char buf[256] = "";
    if (a) Cups()->ippAttributeString(a, buf, sizeof buf);
    return buf;
}

// With the queue out of reach the lists stay empty and disabled and copies stays at 1, but the
// dialog still opens.
void InitJobDialog(HWND dlg, JobDialog* j) {
    char title[300];
    snprintf(title, sizeof title, "%.200s Job Properties", j->queue.c_str());
    WinSetWindowText(dlg, title);
    Dest d(j->queue.c_str());
    if (d.ok()) FillChoices(j, d);
    for (Choice& c : j->rows) {
        HWND list = WinWindowFromID(dlg, c.id);
        for (const std::string& l : c.labels)
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT((SHORT)LIT_END), MPFROMP(l.c_str()));
        std::string now = d.ok() ? CurrentValue(j, d, c.option) : "";
        // The stored name may be another spelling of the size, while the list holds the queue's
        // own names. JobMedia translates it; compared directly, it could match nothing and the
        // first entry would be selected.
        if (c.id == IDC_JOB_MEDIA && d.ok()) {
            std::string media;
            int w, l;
            if (JobMedia(d, JobOptions(d.dest, j->driv), &media, &w, &l)) now = media;
        }
        // When no value matches, the first entry is selected.
        size_t sel = 0;
        for (size_t i = 0; i < c.values.size(); i++)
            if (c.values[i] == now) sel = i;
        if (!c.values.empty()) WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT((SHORT)sel), MPFROMSHORT(TRUE));
        // A list with a single value is disabled but keeps its selection, so ApplyJobDialog still
        // stores that value.
        WinEnableWindow(list, c.values.size() > 1);
    }
    std::string copies = d.ok() ? CurrentValue(j, d, "copies") : "1";
    // Text that is not a positive number counts as one copy.
    j->copies = atoi(copies.c_str()) > 0 ? atoi(copies.c_str()) : 1;
    // The limits go in before the current value, so the value is judged against the queue's range.
    // The upper limit is the first parameter.
    WinSendDlgItemMsg(dlg, IDC_JOB_COPIES, SPBM_SETLIMITS, MPFROMLONG(j->maxCopies), MPFROMLONG(1));
    WinSendDlgItemMsg(dlg, IDC_JOB_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(j->copies), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, IDC_JOB_COPIES), j->maxCopies > 1);
}

bool ApplyJobDialog(HWND dlg, JobDialog* j) {
    // The changes are made in a copy and brought over together at the end, so options that do not
    // fit leave the caller's driver data untouched.
    PDRIVDATA copy = (PDRIVDATA)new (std::nothrow) char[(size_t)j->driv->cb];
    if (!copy) return false;
    memcpy(copy, j->driv, (size_t)j->driv->cb);
    bool ok = true;
    for (Choice& c : j->rows) {
        // With nothing selected the index is negative, and the option keeps whatever the driver
        // data held.
        SHORT i = SHORT1FROMMR(WinSendDlgItemMsg(dlg, c.id, LM_QUERYSELECTION, MPFROMSHORT((SHORT)LIT_FIRST), MPVOID));
        if (i >= 0 && (size_t)i < c.values.size()) ok = ok && SplSetJobOption(copy, c.option, c.values[(size_t)i].c_str());
    }
    // Starts at 0 so that a query that stores nothing ends up as one copy below.
    LONG n = 0;
    WinSendDlgItemMsg(dlg, IDC_JOB_COPIES, SPBM_QUERYVALUE, MPFROMP(&n), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    if (n < 1) n = 1;
    if (n > j->maxCopies) n = j->maxCopies;
    ok = ok && SplSetJobOption(copy, "copies", std::to_string(n).c_str());
    if (ok) memcpy(j->driv, copy, (size_t)j->driv->cb);
    delete[] (char*)copy;
    return ok;
}

// The number given to WinDismissDlg becomes the result of WinDlgBox, which DeviceModes turns into
// DEV_OK or DPDM_NONE. WM_COMMAND does not reach the default procedure, so other commands leave
// the dialog open.
MRESULT EXPENTRY JobDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    JobDialog* j = jobDialogNow;
    switch (msg) {
    case WM_INITDLG:
        if (j) InitJobDialog(dlg, j);
        return 0;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            if (!j || !ApplyJobDialog(dlg, j))
                WinMessageBox(HWND_DESKTOP, dlg, "The job properties do not fit the driver data.", "Job Properties", 0,
                              MB_OK | MB_ERROR);
            WinDismissDlg(dlg, 1);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(dlg, 0);
            return 0;
        }
        return 0;
    default:
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

LONG DeviceModes(HAB, PDRIVDATA pdriv, PCSZ, PCSZ, PCSZ name, ULONG options) {
    // A call without driver data asks for the size, and the answer is the number of bytes to
    // allocate.
    if (!pdriv) return DrivDataSize;
    if (options == DPDM_QUERYJOBPROP) return DEV_OK;
    // cb steers the reading, copying and writing of the options, so it is checked before the
    // dialog starts: there must be room after the header, and 65536 bytes is the most accepted.
    if (pdriv->cb <= (LONG)offsetof(DRIVDATA, abGeneralData) || pdriv->cb > 65536) return DEV_ERROR;
    JobDialog j;
    j.driv = pdriv;
    j.queue = name ? name : "";
    // The former pointer is kept so that a dialog opened while another is up gives the outer one
    // its state back. j may live on the stack because WinDlgBox returns only after the dialog is
    // dismissed.
    JobDialog* outer = jobDialogNow;
    jobDialogNow = &j;
    ULONG result = WinDlgBox(HWND_DESKTOP, WinQueryActiveWindow(HWND_DESKTOP), JobDlgProc, NULLHANDLE,
                             DLG_JOBPROPERTIES, nullptr);
    jobDialogNow = outer;
    return result ? DEV_OK : DPDM_NONE;
}

const PMPRINTHOOKS cupsHooks = {PageInfo, Spool, DeviceModes};

// ---- Enumeration

struct QueueRecord {
    std::string name, comment, printer, driver, device;
};

// The texts are copied into strings so that the CUPS array can be freed before returning. Without
// CUPS the list is empty.
std::vector<QueueRecord> ListQueues() {
    std::vector<QueueRecord> out;
    if (!Cups()) return out;
    cups_dest_t* dests = nullptr;
    int n = Cups()->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; i++) {
        const cups_dest_t& d = dests[i];
        QueueRecord q;
        // The same "name/instance" form that DestName takes apart, so a listed name can be used as
        // a queue address.
        q.name = d.instance ? std::string(d.name) + "/" + d.instance : d.name;
        const char* info = DestOption(&d, "printer-info");
        q.comment = info && *info ? info : q.name;
        q.printer = d.name;
        const char* model = DestOption(&d, "printer-make-and-model");
        q.device = model && *model ? model : "Printer";
        q.driver = "CUPS." + q.device;
        out.push_back(q);
    }
    Cups()->cupsFreeDests(n, dests);
    return out;
}

// An upper bound for what SplEnumQueue writes per queue. Five NULs are needed, for the four texts
// and one shared empty string, so the 6 leaves a byte to spare.
size_t RecordSize(const QueueRecord& q) {
    return sizeof(PRQINFO3) + Align8((size_t)DrivDataSize) +
           Align8(q.name.size() + q.comment.size() + q.printer.size() + q.driver.size() + 6);
}

// Returns where the text was put and moves p past its NUL. The caller must have made sure of the
// room.
char* PutString(char*& p, const std::string& s) {
    char* at = p;
    memcpy(p, s.c_str(), s.size() + 1);
    p += s.size() + 1;
    return at;
}

}  // namespace

// May be called repeatedly: the dialog is registered once, and setting the same hooks again
// changes nothing.
void SplInitialize() {
    static std::once_flag once;
    std::call_once(once, [] { WinRegisterDialogs(jobDialog, 1); });
    DevSetPrintHooks(&cupsHooks);
}

PCSZ SplPrintingUnavailable() { return Cups() ? nullptr : CupsLoadError().c_str(); }

BOOL SplSetJobOption(PDRIVDATA pdriv, PCSZ name, PCSZ value) {
    // A name containing '=' would be split in the wrong place when read back, so it is refused.
    if (!pdriv || !name || !*name || strchr(name, '=') || !value) return FALSE;
    OptionList list = ReadJobOptions(pdriv);
    bool replaced = false;
    for (auto& o : list)
        if (o.first == name) o.second = value, replaced = true;
    if (!replaced) list.emplace_back(name, value);
    return WriteJobOptions(pdriv, list) ? TRUE : FALSE;
}

// Searches in place and returns a pointer into the driver data, so the result must be used or
// copied before the options are changed.
PCSZ SplQueryJobOption(const DRIVDATA* pdriv, PCSZ name) {
    if (!pdriv || !name || pdriv->cb <= (LONG)offsetof(DRIVDATA, abGeneralData)) return nullptr;
    const char* p = pdriv->abGeneralData;
    const char* end = (const char*)pdriv + pdriv->cb;
    size_t n = strlen(name);
    while (p < end && *p) {
        size_t len = strnlen(p, (size_t)(end - p));
        if (p + len >= end) break;
        // The '=' right after the name keeps "media" from matching "media-type=...".
        if (len > n && strncmp(p, name, n) == 0 && p[n] == '=') return p + n + 1;
        p += len + 1;
    }
    return nullptr;
}

void SplFitResolution(double widthInches, double heightInches, LONG* dpiX, LONG* dpiY) {
    // Rounds as PageInfo does, so the limit holds for the pel counts really used and not just for
    // the exact product.
    auto pels = [&](LONG x, LONG y) {
        return (double)std::lround(widthInches * x) * (double)std::lround(heightInches * y);
    };
    if (*dpiX < 1) *dpiX = 1;
    if (*dpiY < 1) *dpiY = 1;
    if (pels(*dpiX, *dpiY) <= (double)PelLimit) return;
    // Both directions shrink by the same factor, keeping their ratio.
    double f = std::sqrt((double)PelLimit / (widthInches * *dpiX * heightInches * *dpiY));
    // A4 at 1200 dpi would be 9921 by 14031 pels, about 139 million against a limit of 67108864.
    // The factor is about 0.694, giving 833 dpi and 6887 by 9740 pels, which fits.
    LONG x = (LONG)(*dpiX * f), y = (LONG)(*dpiY * f);
    // Rounding can still leave the page just over the limit. x then goes down by one at a time and
    // y is derived from the original ratio; the loop stops at 1 by 1 at the latest.
    while ((x > 1 || y > 1) && pels(x, y) > (double)PelLimit) {
        x = x > 1 ? x - 1 : 1;
        y = (LONG)std::floor((double)x * *dpiY / *dpiX);
        if (y < 1) y = 1;
    }
    *dpiX = x < 1 ? 1 : x;
    *dpiY = y < 1 ? 1 : y;
}

SPLERR SplEnumQueue(PSZ, ULONG ulLevel, PVOID pBuf, ULONG cbBuf, PULONG pcReturned, PULONG pcTotal, PULONG pcbNeeded,
                    PVOID) {
    if (pcReturned) *pcReturned = 0;
    if (pcTotal) *pcTotal = 0;
    if (pcbNeeded) *pcbNeeded = 0;
    if (ulLevel != 3) return ERROR_INVALID_LEVEL;
    std::vector<QueueRecord> queues = ListQueues();
    size_t needed = 0, fit = 0, used = 0;
    // The sum runs on past the buffer's end to give the full size needed, while fit counts the
    // leading records that go in. With three records of 1500 bytes and a buffer of 3200, fit is 2,
    // used is 3000 and needed is 4500.
    for (const QueueRecord& q : queues) {
        needed += RecordSize(q);
        if (needed <= cbBuf) fit++, used = needed;
    }
    if (pcTotal) *pcTotal = (ULONG)queues.size();
    if (pcbNeeded) *pcbNeeded = (ULONG)needed;
    if (pBuf && fit) {
        memset(pBuf, 0, used);
        PRQINFO3* rec = (PRQINFO3*)pBuf;
        // The fixed-size records come first as one array, since callers index them; the driver
        // data and texts of each queue follow behind.
        char* p = (char*)pBuf + Align8(fit * sizeof(PRQINFO3));
        for (size_t i = 0; i < fit; i++) {
            const QueueRecord& q = queues[i];
            PDRIVDATA d = (PDRIVDATA)p;
            // cb must be set for the option functions to accept the data. The cleared bytes after
            // the header already form an empty option list.
            d->cb = DrivDataSize;
            d->lVersion = 1;
            snprintf(d->szDeviceName, sizeof d->szDeviceName, "%s", q.device.c_str());
            p += Align8((size_t)DrivDataSize);
            char* s = p;
            rec[i].pszName = PutString(s, q.name);
            rec[i].pszComment = PutString(s, q.comment);
            rec[i].pszPrinters = PutString(s, q.printer);
            rec[i].pszDriverName = PutString(s, q.driver);
            // One empty string serves all three fields that have no value here.
            rec[i].pszParms = PutString(s, "");
            rec[i].pszSepFile = rec[i].pszParms;
            rec[i].pszPrProc = rec[i].pszParms;
            rec[i].pDriverData = d;
            p += Align8((size_t)(s - p));
        }
    }
    if (pcReturned) *pcReturned = pBuf ? (ULONG)fit : 0;
    // No queues at all is also a success, with counts of zero. A call without a buffer gets
    // NERR_BufTooSmall when there are queues, with the size to allocate in pcbNeeded.
    if (fit == queues.size()) return NO_ERROR;
    return fit && pBuf ? ERROR_MORE_DATA : NERR_BufTooSmall;
}

namespace {

// The one profile entry answered here, in the user profile or the combined one; for others
// PrfQueryProfileString returns the caller's default.
bool IsSpoolerQueueKey(HINI hini, PCSZ app, PCSZ key) {
    return (hini == HINI_USERPROFILE || hini == HINI_PROFILE) && app && key && strcmp(app, "PM_SPOOLER") == 0 &&
           strcmp(key, "QUEUE") == 0;
}

std::string DefaultQueueValue() {
    if (!Cups()) return "";
    // A null name asks CUPS for the default destination.
    cups_dest_t* d = Cups()->cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!d) return "";
    std::string name = d->instance ? std::string(d->name) + "/" + d->instance : d->name;
    Cups()->cupsFreeDests(1, d);
    return name + ";";
}

}  // namespace

// The size includes the NUL: for a default queue "laser" the value is "laser;" and the answer is
// 7. With no default queue the entry counts as absent.
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
    if (pulReqLen) *pulReqLen = 0;
    if (!IsSpoolerQueueKey(hini, pszApp, pszKey)) return FALSE;
    std::string v = DefaultQueueValue();
    if (v.empty()) return FALSE;
    if (pulReqLen) *pulReqLen = (ULONG)v.size() + 1;
    return TRUE;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer, ULONG cchBufferMax) {
    if (!pBuffer || cchBufferMax == 0) return 0;
    std::string v = IsSpoolerQueueKey(hini, pszApp, pszKey) ? DefaultQueueValue() : "";
    if (v.empty()) {
        // Without a value and without a default the buffer still gets an empty string, but the
        // result is 0.
        if (!pszDefault) {
            *(char*)pBuffer = '\0';
            return 0;
        }
        v = pszDefault;
    }
    // One byte is held back for the NUL. "laser;" read into 4 bytes gives "las" and the result 4,
    // so the count covers what was stored and not the full length.
    size_t n = v.size() < cchBufferMax - 1 ? v.size() : cchBufferMax - 1;
    memcpy(pBuffer, v.c_str(), n);
    ((char*)pBuffer)[n] = '\0';
    return (ULONG)n + 1;
}
