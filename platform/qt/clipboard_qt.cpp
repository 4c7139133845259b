// The desktop clipboard behind WinOpenClipbrd and friends: what Pixoran
// copies is offered as image/png and image/bmp (and Qt's own image type);
// images other programs copy come back as bitmaps of 1, 4, 8 or 24 bits.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QThread>
#include <cstring>
#include "platform/gpi_internal.h"
#include "platform/qt/qtview_internal.h"

namespace qtview {

namespace {

// A zero handle or a failed conversion gives a null image, which Publish turns into an empty
// clipboard.
QImage BitmapImage(HBITMAP hbm) {
    std::vector<uint32_t> rgb;
    LONG cx, cy;
    if (!hbm || !gpi::BitmapToRGB(hbm, rgb, &cx, &cy)) return QImage();
    QImage img((int)cx, (int)cy, QImage::Format_RGB32);
    for (LONG y = 0; y < cy; y++) {
        uint32_t* line = (uint32_t*)img.scanLine((int)y);
        // The rows in rgb follow each other without padding, so pixel x of row y is at y * cx + x.
        // The top byte is set to 0xFF because Format_RGB32 expects it.
        for (LONG x = 0; x < cx; x++) line[x] = 0xFF000000u | rgb[(size_t)y * cx + x];
    }
    return img;
}

QByteArray Encode(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

void Publish(const QImage& img) {
    auto* data = new QMimeData;
    // With a null image the empty data is still set, so it replaces what the clipboard held. The
    // clipboard takes ownership of data, so nothing here deletes it.
    if (!img.isNull()) {
        data->setImageData(img);
        data->setData("image/png", Encode(img, "PNG"));
        data->setData("image/bmp", Encode(img, "BMP"));
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

void OnPublish(HBITMAP hbm, HPAL) {
    // The pixels are copied on the calling thread, before any queuing, so a later Publish no
    // longer needs hbm. From another thread this returns before the clipboard has changed.
    QImage img = BitmapImage(hbm);
    if (QThread::currentThread() == qApp->thread()) Publish(img);
    else QMetaObject::invokeMethod(qApp, [img] { Publish(img); }, Qt::QueuedConnection);
}

// Rows bottom first, padded to 4 bytes, in the depth the image has.
HBITMAP ToBitmap(QImage img) {
    int bits;
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB) {
        // Both one-bit formats become Format_Mono, whose leftmost pixel is the highest bit, so
        // rows can be copied bytewise below.
        img = img.convertToFormat(QImage::Format_Mono);
        bits = 1;
    } else if (img.format() == QImage::Format_Indexed8) {
        // A palette of up to 16 colours fits in 4 bits, so even a two-colour Indexed8 image gets
        // 4, not 1.
        bits = img.colorCount() <= 16 ? 4 : 8;
    } else {
        img = img.convertToFormat(QImage::Format_RGB32);
        bits = 24;
    }
    LONG cx = img.width(), cy = img.height();
    if (cx <= 0 || cy <= 0) return 0;
    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 units, so 16 bytes for 15 bytes of pixels.
    size_t stride = (size_t)(((int64_t)bits * cx + 31) / 32) * 4;
    if ((uint64_t)stride * cy > (1ull << 31)) return 0;
    std::vector<uint8_t> rows(stride * cy, 0);
    std::vector<uint32_t> table;
    // An RGB32 image has no colour table, so table stays empty for 24 bits.
    for (QRgb c : img.colorTable()) table.push_back(c & 0xFFFFFF);
    for (LONG y = 0; y < cy; y++) {
        const uchar* src = img.constScanLine((int)(cy - 1 - y));
        uint8_t* dst = &rows[(size_t)y * stride];
        if (bits == 1) {
            memcpy(dst, src, (size_t)(cx + 7) / 8);
        } else if (bits == 4) {
            // The even pixel takes the high half of the byte: indexes 3 and 10 give 0x3A. The OR
            // relies on rows starting as zeros.
            for (LONG x = 0; x < cx; x++) dst[x / 2] |= (uint8_t)((src[x] & 0xF) << (x % 2 ? 0 : 4));
        } else if (bits == 8) {
            memcpy(dst, src, (size_t)cx);
        } else {
            const QRgb* p = (const QRgb*)src;
            for (LONG x = 0; x < cx; x++) {
                dst[x * 3] = (uint8_t)qBlue(p[x]);
                dst[x * 3 + 1] = (uint8_t)qGreen(p[x]);
                dst[x * 3 + 2] = (uint8_t)qRed(p[x]);
            }
        }
    }
    return gpi::MakeBitmap(cx, cy, bits, rows.data(), table.data(), (int)table.size());
}

BOOL OnFetch(HBITMAP* phbm) {
    // FALSE leaves *phbm untouched. TRUE with a zero handle means the clipboard was read but gave
    // no usable bitmap.
    if (QThread::currentThread() != qApp->thread()) return FALSE;
    QClipboard* cb = QGuiApplication::clipboard();
    if (cb->ownsClipboard()) return FALSE;
    const QMimeData* m = cb->mimeData();
    QImage img;
    if (m) {
        // The first type that decodes wins. Data that fails to load leaves img null, so the next
        // type is tried, and Qt's own image comes last.
        for (const char* type : {"image/png", "image/bmp", "image/x-bmp"})
            if (img.isNull() && m->hasFormat(type)) img.loadFromData(m->data(type));
        if (img.isNull() && m->hasImage()) img = qvariant_cast<QImage>(m->imageData());
    }
    *phbm = img.isNull() ? 0 : ToBitmap(img);
    return TRUE;
}

const gpi::CLIPHOOKS hooks = {OnPublish, OnFetch};

}  // namespace

const gpi::_CLIPHOOKS* ClipboardServices() { return &hooks; }

}  // namespace qtview
