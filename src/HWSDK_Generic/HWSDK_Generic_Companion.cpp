// Placeholder, to be replaced as a whole by the companion application's
// start and end.

#include "HWSDK_Generic/HWSDK_Generic_Companion.h"

bool StartCompanionApplication() { return false; }
void EndStartedCompanionApplications() {}
