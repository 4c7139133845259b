// Basic types, handles and macros of the platform layer's OS/2-style API.
// ULONG and friends keep their 32-bit widths so that file and bitmap
// structures have their documented layouts; message parameters are
// pointer-sized so that they can carry pointers.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uint32_t BOOL32;
// BOOL is a 32-bit integer, not the C++ bool. Any nonzero value counts as true, so test it for
// zero rather than comparing it with TRUE.
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef void VOID;
typedef void* PVOID;
typedef char* PSZ;
typedef const char* PCSZ;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef BYTE* PBYTE;
typedef CHAR* PCH;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE 0

// Handles are 32-bit numbers, not pointers. All the handle types below are the same type to the
// compiler, so mixing up an HWND and an HPS gives no error, and functions cannot be overloaded on
// them.
typedef uint32_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPAL;
typedef LHANDLE HPOINTER;
typedef LHANDLE HACCEL;
typedef LHANDLE HMODULE;
typedef LHANDLE HEV;
typedef LHANDLE HDIR;
typedef LHANDLE HSTR;
typedef LHANDLE HLIB;
typedef ULONG TID;
typedef ULONG PID;
typedef TID* PTID;
typedef HEV* PHEV;
typedef HDIR* PHDIR;

typedef void* MPARAM;
typedef void* MRESULT;
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);
#define EXPENTRY

// Message parameter packing, as the OS/2 toolkit macros do it.
#define MPVOID ((MPARAM)0)
// A pointer needs the full width of MPARAM. Reading it back with LONGFROMMP would cut it to 32
// bits.
#define MPFROMP(p) ((MPARAM)(void*)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(h))
#define MPFROMCHAR(c) ((MPARAM)(uintptr_t)(USHORT)(c))
// The cast to USHORT prevents sign extension: -1 becomes 0xFFFF and leaves the upper half zero.
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
// The first value goes into the low half: 1 and 2 give 0x00020001. The cast to ULONG before the
// shift keeps a set top bit out of the sign bit of an int.
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
// The values 0x1234, 0x56 and 0x78 give 0x78561234, read back with SHORT1FROMMP, CHAR3FROMMP and
// CHAR4FROMMP.
#define MPFROMSH2CH(s, c1, c2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s)) | (((ULONG)(UCHAR)(c1)) << 16) | (((ULONG)(UCHAR)(c2)) << 24)))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define CHAR1FROMMP(mp) ((UCHAR)((uintptr_t)(mp)))
#define CHAR2FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))
// The result is unsigned. A value that may be negative must be cast to SHORT, as a packed -1 reads
// as 65535.
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define MRFROMP(p) ((MRESULT)(void*)(p))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))
#define PVOIDFROMMR(mr) ((void*)(mr))

typedef struct _POINTL { LONG x; LONG y; } POINTL, *PPOINTL;
// yBottom comes before yTop, which matters for initializers that list the values by position.
typedef struct _RECTL { LONG xLeft; LONG yBottom; LONG xRight; LONG yTop; } RECTL, *PRECTL;
typedef struct _SIZEL { LONG cx; LONG cy; } SIZEL, *PSIZEL;
typedef struct _RGB2 { BYTE bBlue; BYTE bGreen; BYTE bRed; BYTE fcOptions; } RGB2, *PRGB2;
// Three single bytes need no padding, so an array of RGB has a stride of 3 bytes, against 4 for
// RGB2.
typedef struct _RGB { BYTE bBlue; BYTE bGreen; BYTE bRed; } RGB;

#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_INVALID_THREADID 309
#define ERROR_TIMEOUT 640
#define ERROR_SEM_TIMEOUT 121
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
// Same value as ERROR_INVALID_HANDLE, so the two cannot both be case labels in one switch.
#define ERROR_INVALID_HANDLE_SEM 6
