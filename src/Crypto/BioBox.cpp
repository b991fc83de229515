#include "Crypto/BioBox.h"

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/bio.h>

#include "Crypto/CryptoError.h"

BioBox::BioBox()
{
    NewBuffer();
}

BioBox::BioBox(const std::string& text)
{
    NewBuffer(text);
}

BioBox::~BioBox()
{
    BIO_free(bio);
}

void BioBox::NewBuffer()
{
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
    {
        VELOR_THROW_CRYPTO("BIO_new failed: ");
    }
}

void BioBox::NewSecureBuffer()
{
    BIO_free(bio);
    bio = BIO_new(BIO_s_secmem());
    if (bio == nullptr)
    {
        VELOR_THROW_CRYPTO("BIO_new failed: ");
    }
}

void BioBox::NewBuffer(const std::string& text)
{
    const int size = boost::numeric_cast<int>(text.size());
    BIO_free(bio);
    bio = BIO_new_mem_buf(text.data(), size);
    if (bio == nullptr)
    {
        VELOR_THROW_CRYPTO("BIO_new_mem_buf failed: ");
    }
}

MutableBuffer BioBox::ReadAll() const
{
    const size_t pending = BIO_ctrl_pending(bio);
    MutableBuffer result(pending);
    if (pending == 0)
    {
        return MutableBuffer();
    }
    const int read = BIO_read(bio, result.MutableData(), boost::numeric_cast<int>(pending));
    if (read < 0)
    {
        VELOR_THROW_CRYPTO("BIO_read failed: ");
    }
    return result;
}

std::string BioBox::ReadAllString() const
{
    const size_t pending = BIO_ctrl_pending(bio);
    std::string result(pending, '\0');
    if (pending == 0)
    {
        return result;
    }
    const int read = BIO_read(bio, result.data(), boost::numeric_cast<int>(pending));
    if (read < 0)
    {
        VELOR_THROW_CRYPTO("BIO_read failed: ");
    }
    result.resize(static_cast<size_t>(read));
    return result;
}
