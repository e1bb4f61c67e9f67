#pragma once

// How the device control reports a failure: to the editor's log with its
// source file name, the line and "Error Code: <name of the code>".

#include "Generic/GenericHostLog.h"

constexpr const char* kDeviceControlSource = "HWSDK_Generic_DeviceControl";

#define DEVICE_REPORT(code) GENERIC_REPORT(code, kDeviceControlSource)

// The trace hook's text: the source file name and the operation.
#define DEVICE_TRACE(operation) Trace("HWSDK_Generic_DeviceControl  " operation " ")
