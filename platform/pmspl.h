// The spooler and the user profile: print queues, the default queue and job
// properties, served by the system's CUPS scheduler. Signatures and
// constants follow the OS/2 PM API.
//
// A queue is a CUPS destination ("name" or "name/instance"). Its driver
// data holds the job options chosen in the job properties dialog as
// "name=value" strings; the printer device contexts (DevOpenDC with
// OD_INFO or OD_QUEUED) take the page size and resolution from them and
// DEVESC_ENDDOC sends the page to CUPS as a PostScript job (docs/platform.md).
#pragma once
#include "platform/os2def.h"
#include "platform/pmgpi.h"

typedef ULONG SPLERR;
#define NERR_BufTooSmall 2123
#define ERROR_MORE_DATA 234
#define ERROR_INVALID_LEVEL 124

typedef struct _PRQINFO3 {
    PSZ pszName;          // the destination's name
    USHORT uPriority;
    USHORT uStartTime;
    USHORT uUntilTime;
    USHORT fsType;
    PSZ pszSepFile;
    PSZ pszPrProc;
    PSZ pszParms;         // queue processor parameters (empty)
    PSZ pszComment;       // "printer-info", else the name
    USHORT fsStatus;
    USHORT cJobs;
    PSZ pszPrinters;      // the printer: the destination's name without instance
    PSZ pszDriverName;    // "CUPS." and the make and model
    PDRIVDATA pDriverData;
} PRQINFO3, *PPRQINFO3;

// Level 3 only. With cbBuf too small for every queue, as many records as
// fit are returned with ERROR_MORE_DATA (NERR_BufTooSmall when not even one
// fits) and *pcbNeeded is the size needed. No scheduler reachable: no queues.
SPLERR SplEnumQueue(PSZ pszComputerName, ULONG ulLevel, PVOID pBuf, ULONG cbBuf, PULONG pcReturned,
                    PULONG pcTotal, PULONG pcbNeeded, PVOID pReserved);

// ---- The user profile. Only "PM_SPOOLER" / "QUEUE" is known: the default
// destination (lpoptions, else the scheduler's) as "name;".
typedef LHANDLE HINI;
#define HINI_USERPROFILE ((HINI)-1)
#define HINI_SYSTEMPROFILE ((HINI)-2)
#define HINI_PROFILE ((HINI)0)
BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);  // with the NUL
ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax);  // length written with the NUL

// ---- Connecting the printer device contexts to CUPS. Installs the print
// hooks of the graphics layer; call once at start-up.
void SplInitialize();

// Null when printing is available; else why not (the CUPS library cannot
// be loaded), and then there are no queues and no job is sent.
PCSZ SplPrintingUnavailable();

// Job options in driver data (for callers that set options themselves, as
// "lp -o" does). FALSE when the data has no room left.
BOOL SplSetJobOption(PDRIVDATA pdriv, PCSZ name, PCSZ value);
// The value of a job option, or null.
PCSZ SplQueryJobOption(const DRIVDATA* pdriv, PCSZ name);

// The resolution at which a page of the given size in inches is rasterised:
// the asked one, or the highest below it that keeps the page within the
// graphics layer's 2^26 pels.
void SplFitResolution(double widthInches, double heightInches, LONG* dpiX, LONG* dpiY);

// The job properties dialog of the platform (DevPostDeviceModes).
#define DLG_JOBPROPERTIES 9000
#define IDC_JOB_MEDIA 9001
#define IDC_JOB_RESOLUTION 9002
#define IDC_JOB_SIDES 9003
#define IDC_JOB_COLOR 9004
#define IDC_JOB_COPIES 9005
