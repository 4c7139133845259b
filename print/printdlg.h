// The Print dialog: a printer queue, the page layout in inches with one
// quantity per direction held fixed, landscape, and either a spooler print
// of the working image or an EPS file.
#pragma once
#include <cstdint>

#include "picture/picture.h"
#include "platform/os2def.h"
#include "platform/pmspl.h"

// The print layout, kept for the life of the program. The dialog keeps
// left + imageW + right = pageW and top + imageH + base = pageH.
struct PrintLayout {
    double pageW, pageH;               // inches
    double left, right, top, base;     // margins; base is the bottom one
    double imageW, imageH;             // the picture on paper
    int32_t horizontalFixed;           // 0 left margin, 1 right margin, 2 image width
    int32_t verticalFixed;             // 0 top margin, 1 base margin, 2 image height
    bool landscape;
    bool epsMode;
};
extern PrintLayout printLayout;

// The queues of the spooler while the dialog is up, and the chosen one.
extern PRQINFO3* queueList;
extern ULONG queueCount;
extern int32_t selectedQueue;
extern char rememberedQueue[200];

MRESULT EXPENTRY PrintDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The profile's default queue ("PM_SPOOLER" / "QUEUE" up to its ";") into
// name; false when there is none.
bool DefaultQueueName(char* name, size_t size);
// The page of a queue in twips; false when the queue's device cannot be opened.
bool QueryPageSize(const PRQINFO3* queue, LONG* cx, LONG* cy);
// The driver's job properties dialog for the queue; its choices go into
// the queue's driver data and so into the job.
void EditJobProperties(PRQINFO3* queue);
// Reads the spooler's queues into queueList; false (and an empty list)
// when there are none.
bool ReadQueueList();
void ReleaseQueueList();
// Prints picture on queue index with the layout's margins, the page taken
// as portrait (a landscape print turns the picture and back). True when the
// job reached the spooler.
bool PrintImage(int32_t index, IndexedImage* picture);

// pixoran-convert --print: picture on the named queue (the
// default one when queue is null), laid out as the dialog lays it out when
// it opens, made smaller when it does not fit the page (a quarter of an
// inch from the edges). options are
// "name=value" job options. Returns 0 when printed, 1 when the queue is
// unknown or there is none, 2 for a bad option, 3 when the job failed.
int PrintOnQueue(IndexedImage* picture, const char* queue, const char* const* options, int count);
