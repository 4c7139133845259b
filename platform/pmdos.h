// Kernel services (memory, threads, semaphores, critical section, drives,
// directories, file search, sleeping and beeping) over POSIX.
// Signatures follow the OS/2 Control Program API.
#pragma once
#include <cstdio>
#include <string>
#include "platform/os2def.h"

#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

// Memory: committed, readable, writable, zero-filled.
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_COMMIT 0x0010
#define OBJ_TILE 0x0040
APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);

// Threads. Stacks are never smaller than the system default.
typedef void (*PFNTHREAD)(ULONG);
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG cbStack);
#define CREATE_READY 0
#define CREATE_SUSPENDED 1
#define STACK_COMMITTED 2
#define PRTYS_PROCESS 0
#define PRTYS_PROCESSTREE 1
#define PRTYS_THREAD 2
#define PRTYC_NOCHANGE 0
#define PRTYC_IDLETIME 1
#define PRTYC_REGULAR 2
#define PRTYC_TIMECRITICAL 3
#define PRTYC_FOREGROUNDSERVER 4
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG tid);
#define DCWW_WAIT 0
#define DCWW_NOWAIT 1
APIRET DosWaitThread(PTID ptid, ULONG option);
APIRET DosSuspendThread(TID tid);
APIRET DosResumeThread(TID tid);
APIRET DosKillThread(TID tid);
TID DosQueryThreadId();  // the calling thread's id (1 for the main thread)
const TID MAIN_THREAD_ID = 1;  // the thread that started the program
inline bool OnMainThread() { return DosQueryThreadId() == MAIN_THREAD_ID; }
APIRET DosEnterCritSec();
APIRET DosExitCritSec();
APIRET DosSleep(ULONG msec);
APIRET DosBeep(ULONG freq, ULONG dur);

// Event semaphores.
#define DC_SEM_SHARED 1
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0
APIRET DosCreateEventSem(PCSZ name, PHEV phev, ULONG attr, BOOL32 state);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG msec);
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);

// Drives and directories (DOS paths: "C:\dir\file").
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET DosSetDefaultDisk(ULONG disknum);
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET DosSetCurrentDir(PCSZ pszDir);
APIRET DosDelete(PCSZ pszFile);

// File search.
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define MUST_HAVE_DIRECTORY 0x1000
#define HDIR_SYSTEM 1
#define HDIR_CREATE ((HDIR)-1)
#define FIL_STANDARD 1
typedef struct _FDATE { USHORT day : 5; USHORT month : 4; USHORT year : 7; } FDATE;  // year since 1980
typedef struct _FTIME { USHORT twosecs : 5; USHORT minutes : 6; USHORT hours : 5; } FTIME;
typedef struct _FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
} FILEFINDBUF3, *PFILEFINDBUF3;
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET DosFindClose(HDIR hDir);

// Path mapping between the program's DOS paths and POSIX paths.
// Drive C: is the POSIX root; PIXORAN_DRIVES="D=/mnt/d;E=/media/x" maps more letters.
std::string DosPathToPosix(const char* dosPath);
std::string PosixPathToDos(const char* posixPath);  // absolute or relative POSIX path
FILE* DosFOpen(const char* dosPath, const char* mode);  // fopen through the mapping
int DosRemove(const char* dosPath);                   // remove() through the mapping
std::string DosProgramPath();                         // the real executable, as a DOS path
// The data folder of the tree an executable was installed in (its directory
// joined with the install's relative data path, bin/../share/pixoran), as a
// POSIX path; empty when there is no such folder (a build tree).
std::string ProgramDataDirectory(const std::string& posixExecutable);
