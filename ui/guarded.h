#pragma once
// The guard of event handlers lives in core/gui; this name stays for the
// windows that include it from here.
#include "core/gui/guarded.h"
