// What the key store area adds to the process-wide registries of the layers below it: the debug actions
// "RaiseKeyStoreCommitException" and "RaiseDataCorruptedException".
//
// The daemon calls InitKeyStoreLibrary once at start; tests that arm these actions call it themselves.
// Thread-safe; calls after the first do nothing.
#pragma once

void InitKeyStoreLibrary();
