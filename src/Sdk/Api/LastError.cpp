#include "Sdk/Api/LastError.h"

#include <Poco/Exception.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/CryptoException.h"
#include "FileSystem/Auth/AuthExceptions.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "KeyRangeLocking/LockingException.h"
#include "Metadata/MetadataExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "Platform/SystemException.h"
#include "Sdk/AlreadyLinkedError.h"
#include "Service/ServiceExceptions.h"
#include "Session/HttpException.h"
#include "velor.h"

namespace VelorNativeSdk::Api
{
namespace
{
thread_local std::string g_lastError;

struct TypeRow
{
    const char* name;
    bool (*matches)(const std::exception&);
};

template <class T> bool Is(const std::exception& e)
{
    return dynamic_cast<const T*>(&e) != nullptr;
}

#define VELOR_TYPE_ROW(T)                                                                                              \
    {                                                                                                                  \
#T, &Is < T>                                                                                                   \
    }

// Order matters: the first match names the exception, so subclasses stand before their bases.
const TypeRow TYPE_TABLE[] = {
    VELOR_TYPE_ROW(InvalidPathException),
    VELOR_TYPE_ROW(FileExistsException),
    VELOR_TYPE_ROW(DirExistsException),
    VELOR_TYPE_ROW(NotDirException),
    VELOR_TYPE_ROW(IsDirException),
    VELOR_TYPE_ROW(DirNotEmptyException),
    VELOR_TYPE_ROW(FileReadOnlyException),
    VELOR_TYPE_ROW(CannotCreateEntryException),
    VELOR_TYPE_ROW(SymlinkTooDeepException),
    VELOR_TYPE_ROW(FileSystemException),
    VELOR_TYPE_ROW(HttpStoreClientException),
    VELOR_TYPE_ROW(WrongCredentialsException),
    VELOR_TYPE_ROW(NoVolmarkPermissionsException),
    VELOR_TYPE_ROW(AuthorizationException),
    VELOR_TYPE_ROW(UnauthorizedException),
    VELOR_TYPE_ROW(InvalidSessionException),
    VELOR_TYPE_ROW(ScramException),
    VELOR_TYPE_ROW(CryptoException),
    VELOR_TYPE_ROW(InvalidConfigException),
    VELOR_TYPE_ROW(InvalidArgumentException),
    VELOR_TYPE_ROW(InvalidKeyException),
    VELOR_TYPE_ROW(InvalidStateException),
    VELOR_TYPE_ROW(TimeoutException),
    VELOR_TYPE_ROW(TransportException),
    VELOR_TYPE_ROW(HttpException),
    VELOR_TYPE_ROW(IoException),
    VELOR_TYPE_ROW(DataStoreNotFoundException),
    VELOR_TYPE_ROW(DataStoreAlreadyExistsException),
    VELOR_TYPE_ROW(DataStoreHasLinkedFilesException),
    VELOR_TYPE_ROW(DataStoresException),
    VELOR_TYPE_ROW(LockingException),
    VELOR_TYPE_ROW(NotImplementedException),
    VELOR_TYPE_ROW(TerminateClientException),
    VELOR_TYPE_ROW(OperationCancelledException),
    VELOR_TYPE_ROW(InitException),
    VELOR_TYPE_ROW(InternalErrorException),
    VELOR_TYPE_ROW(ServiceException),
    VELOR_TYPE_ROW(NotEnoughDiskSpaceException),
    VELOR_TYPE_ROW(SystemException),
    VELOR_TYPE_ROW(VolmarkVersionException),
    VELOR_TYPE_ROW(KeyStackVersionException),
    VELOR_TYPE_ROW(ClientVersionException),
    VELOR_TYPE_ROW(ClientRejectedException),
    VELOR_TYPE_ROW(DataCorruptedException),
    VELOR_TYPE_ROW(MetadataCorruptedException),
    VELOR_TYPE_ROW(VolmarkStartupException),
    VELOR_TYPE_ROW(ConflictException),
    VELOR_TYPE_ROW(AssertionFailedException),
    {"AlreadyLinkedException", &Is<AlreadyLinkedError>},
};

#undef VELOR_TYPE_ROW

std::string TypeName(const std::exception& e, const ExceptionDetails* details)
{
    for (const auto& row : TYPE_TABLE)
        if (row.matches(e))
            return row.name;
    if (details)
        return details->GetTypeName();
    return {};
}
} // namespace

std::string OutsideText(std::string_view text, size_t limit)
{
    const bool cut = text.size() > limit;
    if (cut)
    {
        // Back off to the start of a UTF-8 character, so the cut leaves no half character behind.
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
    }
    std::string result(text);
    for (char& c : result)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        else if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    if (cut)
        result.append(CUT_MARK);
    return result;
}

void SetError(const char* message)
{
    g_lastError = message ? OutsideText(message, MAX_ERROR_MESSAGE_BYTES) : "Unknown error";
}

void SetError(const std::string& message)
{
    g_lastError = OutsideText(message, MAX_ERROR_MESSAGE_BYTES);
}

std::string BuildErrorText(const std::exception& e)
{
    const auto* details = dynamic_cast<const ExceptionDetails*>(&e);
    std::string text;
    const std::string type = TypeName(e, details);
    if (!type.empty())
        text.append(1, '\x01').append(type).append(1, '\x02');
    text.append(OutsideText(GetExceptionInnerWhat(e), MAX_ERROR_MESSAGE_BYTES));

    if (const auto* store = dynamic_cast<const HttpStoreClientException*>(&e))
        text.append(" [HTTP ").append(std::to_string(store->GetStatusCode())).append("]");
    else if (const auto* http = dynamic_cast<const HttpException*>(&e))
        text.append(" [HTTP ").append(std::to_string(http->GetStatusCode())).append("]");

    if (details && !details->GetArguments().empty())
        text.append(": ").append(OutsideText(details->GetArguments().front(), MAX_ERROR_DETAIL_BYTES));

    if (const auto* linked = dynamic_cast<const AlreadyLinkedError*>(&e))
        text.append(1, '\x1F').append(OutsideText(linked->GetVolmarkId(), MAX_ERROR_ID_BYTES));
    return text;
}

void SetErrorFromException(const std::exception& e)
{
    g_lastError = BuildErrorText(e);
}

const std::string& GetLastError()
{
    return g_lastError;
}

void StoreCurrentException()
{
    try
    {
        throw;
    }
    catch (const Poco::Exception& e)
    {
        SetError(e.displayText());
    }
    catch (const std::exception& e)
    {
        SetErrorFromException(e);
    }
    catch (...)
    {
        SetError("Unknown C++ exception");
    }
}
} // namespace VelorNativeSdk::Api

extern "C"
{
    const char* velor_last_error(void)
    {
        return VelorNativeSdk::Api::GetLastError().c_str();
    }

    void velor_clear_error(void)
    {
        VelorNativeSdk::Api::SetError(std::string());
    }

    void velor_free(void* pointer)
    {
        free(pointer);
    }
}
