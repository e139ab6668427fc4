/*
** The Windows system headers behind platform.h, for the Windows build.
**
** platform.h includes the headers of the services by name; a few names the
** installer uses live in headers outside that list (CONFIGFLAG_REINSTALL is
** in regstr.h). The Windows build includes this file ahead of every source
** that links the platform boundary, so that the modules compile unchanged
** against the real system headers. Nothing of our Linux layer is used here.
*/
#ifndef TAVRINKIT_SYSTEM_HEADERS_H
#define TAVRINKIT_SYSTEM_HEADERS_H

#ifdef _WIN32
#include <windows.h>

#include <cfgmgr32.h>
#include <newdev.h>
#include <regstr.h>
#include <setupapi.h>
#include <shlobj.h>
#endif

#endif /* TAVRINKIT_SYSTEM_HEADERS_H */
