// What the object store area adds to the process-wide registries of the layers below it:
//   - the debug actions "RaiseObjectStoreInjectedException", "RaiseObjectStoreAccessDeniedException",
//     "RaiseObjectNotFoundException" and "RaiseExpiredPresignedUrlException";
//   - the level hook of the logger name "Azure", which sets the Azure storage client's level
//     (AzureLowLevelHelper) instead of a logger's.
//
// The daemon calls InitObjectStoreLibrary once at start, before any configuration is applied; tests that
// rely on these registrations call it themselves. Thread-safe; calls after the first do nothing.
#pragma once

void InitObjectStoreLibrary();
