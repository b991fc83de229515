#!/usr/bin/env python3
# Decrypts AES-256-GCM blocks with Python's cryptography package, as an independent peer of the crypto
# stage. Each input line: key iv tag ciphertext, all hexadecimal. Each output line: the plaintext in
# hexadecimal, or "FAIL" when the tag does not verify.
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

for line in sys.stdin:
    parts = line.split()
    if len(parts) == 3:
        parts.append("")
    key, iv, tag, ciphertext = (bytes.fromhex(p) for p in parts)
    try:
        print(AESGCM(key).decrypt(iv, ciphertext + tag, None).hex())
    except InvalidTag:
        print("FAIL")
