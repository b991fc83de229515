// The exception classes the "Raise..." debug actions throw. Each derives from the class that the
// code around the debug point handles, so an injected failure takes the path a real one would.
#pragma once

#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/StartupExceptions.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"

// Classes that no object store or layout code declares yet; kept here until those areas own them.
VELOR_DECLARE_EXCEPTION(ObjectStoreInjectedException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ObjectStoreAccessDeniedException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ObjectNotFoundException, ObjectStoreException);
VELOR_DECLARE_EXCEPTION(ExpiredPresignedUrlException, HttpStoreException);
VELOR_DECLARE_EXCEPTION(UnsupportedLayoutFeatureException, VolmarkVersionException);
