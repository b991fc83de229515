#pragma once
// RSA encryption of a whole tuple value, one tuple element per cipher block.
//
// For a plain tuple whose encoding is n bytes and a key whose block carries m plain
// bytes (GetMaxBytesDecrypted: 245 for PKCS #1 v1.5, 214 for OAEP with 2048 bits):
//
//   encrypted = ( MemRange(block text of bytes [0, m)),
//                 MemRange(block text of bytes [m, 2m)), ...,
//                 MemRange(block text of bytes [(k-1)m, n)) )      k = ceil(n / m)
//
// Each element is a fixed-form byte-range element (tag 8, 2-byte little-endian
// length, bytes) holding the base64 block text (352 characters for 2048 bits). An
// empty tuple encrypts to an empty tuple. Decryption concatenates the decrypted
// pieces and reads the result as the plain tuple's encoding; the first failing
// element ends it and no partial tuple is returned.

#include "Common/Tuple/Tuple.h"
#include "Crypto/RSACryptoBase.h"

class CryptoTuple
{
public:
    CryptoTuple() = delete;

    static Tuple Encrypt(const RSACryptoBase& crypto, const ConstTuple& plain);
    static Tuple Decrypt(const RSACryptoBase& crypto, const ConstTuple& encrypted);
};
