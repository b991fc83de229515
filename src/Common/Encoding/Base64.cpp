#include "Common/Encoding/Base64.h"

#include <sstream>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/StreamCopier.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{

constexpr const char* MALFORMED = "Malformed Base64 input";

std::string Encode(std::string_view bytes, int options, int lineLength)
{
    std::ostringstream out;
    {
        Poco::Base64Encoder encoder(out, options);
        if (lineLength >= 0)
            encoder.rdbuf()->setLineLength(lineLength);
        encoder.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        encoder.close();
    }
    return out.str();
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool InAlphabet(char c, bool url)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return url ? (c == '-' || c == '_') : (c == '+' || c == '/');
}

// Checks the significant characters: alphabet only, then at most two "=" at the very end;
// with `paddingRequired` the length is a multiple of four, otherwise no group has a single character.
void Validate(const std::string& significant, bool url, bool paddingRequired)
{
    size_t data = significant.size();
    while (data > 0 && significant[data - 1] == '=')
        --data;
    const size_t padding = significant.size() - data;
    bool ok = padding <= 2;
    for (size_t i = 0; ok && i < data; ++i)
        ok = InAlphabet(significant[i], url);
    if (ok && (paddingRequired || padding > 0))
        ok = significant.size() % 4 == 0;
    if (ok)
        ok = data % 4 != 1;
    if (!ok)
        VELOR_THROW(InvalidArgumentException(MALFORMED));
}

std::string Decode(const std::string& significant, int options)
{
    std::istringstream in(significant);
    Poco::Base64Decoder decoder(in, options);
    std::string result;
    try
    {
        Poco::StreamCopier::copyToString(decoder, result);
    }
    catch (const Poco::Exception&)
    {
        VELOR_THROW(InvalidArgumentException(MALFORMED));
    }
    return result;
}

} // namespace

std::string ToBase64(std::string_view bytes)
{
    return Encode(bytes, 0, -1);
}

std::string ToBase64SingleLine(std::string_view bytes)
{
    return Encode(bytes, 0, 0);
}

std::string ToBase64Url(std::string_view bytes)
{
    return Encode(bytes, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING, -1);
}

std::string FromBase64(const std::string& text)
{
    std::string significant;
    significant.reserve(text.size());
    for (char c : text)
        if (!IsWhite(c))
            significant += c;
    Validate(significant, false, true);
    return Decode(significant, 0);
}

std::string FromBase64Url(const std::string& text)
{
    Validate(text, true, false);
    return Decode(text, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING);
}
