#!/usr/bin/env python3
"""Writes the fuzz seeds of seeds.txt as corpus files: selector byte, key length byte, key, value."""
import os
import sys

seeds, corpus = sys.argv[1], sys.argv[2]
os.makedirs(corpus, exist_ok=True)
n = 0
for line in open(seeds, encoding="ascii"):
    if not line.strip() or line.startswith("#"):
        continue
    selector, key, value = line.split()
    key = b"" if key == "-" else bytes.fromhex(key)
    value = b"" if value == "-" else bytes.fromhex(value)
    with open(os.path.join(corpus, "seed%02d" % n), "wb") as out:
        out.write(bytes([int(selector), len(key)]) + key + value)
    n += 1
