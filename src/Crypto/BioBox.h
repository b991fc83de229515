#pragma once
// Owner of one OpenSSL memory BIO, the channel of PEM texts of keys and certificates.
//
// A writable box (default constructor) holds a growing memory BIO that OpenSSL's
// PEM writers fill; ReadAll then takes everything pending. A read-only box holds a
// memory BIO over the bytes of a caller's string, which it does not copy: that
// string must outlive the box. A box belongs to one thread at a time.

#include <string>

#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/CryptoException.h"

typedef struct bio_st BIO;

class BioBox
{
public:
    BioBox();
    explicit BioBox(const std::string& text);
    ~BioBox();
    BioBox(const BioBox&) = delete;
    BioBox& operator=(const BioBox&) = delete;

    // Replaces the BIO with a new empty writable one ("BIO_new failed: " + text).
    void NewBuffer();
    // Like NewBuffer, for secrets (private key texts): the BIO's memory is wiped when freed.
    void NewSecureBuffer();
    // Replaces the BIO with a read-only one over `text` ("BIO_new_mem_buf failed: " + text).
    void NewBuffer(const std::string& text);

    // Every byte pending in the BIO ("BIO_read failed: " + text).
    MutableBuffer ReadAll() const;
    // The same, read straight into a string (no intermediate buffer to leave behind).
    std::string ReadAllString() const;

    BIO* bio = nullptr;
};
