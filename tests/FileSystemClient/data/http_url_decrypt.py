#!/usr/bin/env python3
"""Decrypts the stored URLs of HTTP files with Python's cryptography package, as an independent peer of
the file system actor. A stored URL is the serialised AES value: a 12-byte IV, then the AES-256-GCM
cipher bytes without their tag, which are AES-CTR from the counter block IV || 00000002.

Input, one record a line: <entry key hex> <stored value hex>. Output, a line each: the URL in hex.
Exit status 3 when the cryptography package is missing.
"""
import sys

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    print("python3-cryptography is not installed", file=sys.stderr)
    sys.exit(3)

for line in sys.stdin:
    key_hex, stored_hex = line.split()
    key, stored = bytes.fromhex(key_hex), bytes.fromhex(stored_hex)
    iv, cipher = stored[:12], stored[12:]
    decryptor = Cipher(algorithms.AES(key), modes.CTR(iv + b"\x00\x00\x00\x02")).decryptor()
    print((decryptor.update(cipher) + decryptor.finalize()).hex())
