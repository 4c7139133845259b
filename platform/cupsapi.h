// The CUPS library, loaded when printing first needs it: a program or
// converter run that does not print never maps libcups and the ~30 libraries
// it pulls in. The functions the spooler calls are one table resolved with
// dlsym; without the library (or with one that lacks a function) there is
// no table and the spooler reports printing as unavailable.
#pragma once
#include <cups/cups.h>

#include <string>

// Every CUPS function the spooler calls.
#define PIXORAN_CUPS_FUNCTIONS(F)                                                                           \
    F(cupsAddOption) F(cupsCancelDestJob) F(cupsCopyDestInfo) F(cupsCreateDestJob) F(cupsEncryption)       \
    F(cupsFindDestDefault) F(cupsFindDestSupported) F(cupsFinishDestDocument) F(cupsFreeDestInfo)          \
    F(cupsFreeDests) F(cupsFreeOptions) F(cupsGetDestMediaByIndex) F(cupsGetDestMediaByName)                \
    F(cupsGetDestMediaCount) F(cupsGetDestMediaDefault) F(cupsGetDests2) F(cupsGetNamedDest)                \
    F(cupsGetOption) F(cupsLastErrorString) F(cupsLocalizeDestMedia) F(cupsServer)                         \
    F(cupsStartDestDocument) F(cupsWriteRequestData) F(httpClose) F(httpConnect2) F(ippAttributeString)    \
    F(ippGetCount) F(ippGetInteger) F(ippGetRange) F(ippGetResolution) F(ippGetString) F(ippGetValueTag)    \
    F(ippPort) F(pwgMediaForLegacy) F(pwgMediaForPPD) F(pwgMediaForPWG)

struct CupsApi {
#define PIXORAN_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    PIXORAN_CUPS_FUNCTIONS(PIXORAN_CUPS_MEMBER)
#undef PIXORAN_CUPS_MEMBER
};

// The system's library name.
extern const char* const CupsLibraryName;

// Opens the library by name and resolves every function of the table.
// False, with the loader's message in *error, when the library or one of its
// functions is missing; the table is then left empty.
bool LoadCupsApi(const char* library, CupsApi* api, std::string* error);

// The process's table, loaded on the first call; null when the library
// cannot be loaded, and then CupsLoadError() says why.
const CupsApi* Cups();
const std::string& CupsLoadError();
