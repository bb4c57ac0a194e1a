#pragma once

// windows.h for the Win32 shell: Unicode, no min/max macros, the lean set
// plus what the common controls need.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the common-controls header depends on it.
#include <commctrl.h>
#include <commdlg.h>
