#!/usr/bin/env python3
"""Independent vectors for the volmark crypto: name HMACs, IVs, tagless AES-256-GCM ciphers and a
three-level tree of encrypted path keys, computed with Python's hmac and cryptography's AESGCM.

Output, one record a line, bytes in lower-case hex:
  hmac <key> <name utf-8> <upper-cased name utf-8> <hmac of the name> <hmac of the upper-cased name>
  iv <hmac> <iv>
  cipher <key> <iv> <plain> <cipher>
  entry <label> <parent label> <type> <hmac> <enc fwd> <enc bwd or -> <enc parent bwd> <fwd> <bwd>
Exit status 3 when the cryptography package is missing.
"""
import hashlib
import hmac
import sys

try:
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    print("python3-cryptography is not installed", file=sys.stderr)
    sys.exit(3)


def name_hmac(key, name):
    # The name is lower-cased before it is hashed, so names that differ in case only collide.
    return hmac.new(key, name.lower().encode("utf-8"), hashlib.sha1).digest()


def to_iv(digest):
    return digest[:8] + b"\0" * 4


def encrypt(key, iv, plain):
    # GCM without its tag: the first len(plain) bytes of the sealed text.
    return AESGCM(key).encrypt(iv, plain, None)[: len(plain)]


def key(label):
    return hashlib.sha256(label.encode("utf-8")).digest()


def main():
    out = []
    k = key("hmac key")
    for name in ["Report.TXT", "\u00c7a \u00c9t\u00e9", "\u041f\u0440\u0438\u0432\u0435\u0442 \u041c\u0438\u0440"]:
        out.append("hmac %s %s %s %s %s" % (k.hex(), name.encode("utf-8").hex(), name.upper().encode("utf-8").hex(),
                                             name_hmac(k, name).hex(), name_hmac(k, name.upper()).hex()))
        out.append("iv %s %s" % (name_hmac(k, name).hex(), to_iv(name_hmac(k, name)).hex()))
    for size in [0, 1, 32, 100]:
        iv = bytes(range(12))
        plain = bytes((i * 7) & 0xFF for i in range(size))
        out.append("cipher %s %s %s %s" % (k.hex(), iv.hex(), plain.hex() or "-", encrypt(k, iv, plain).hex() or "-"))

    # root (volume root) -> alpha (dir) -> beta (dir) -> gamma (file)
    keys = {"root": (key("root f"), key("root b"))}
    tree = [("alpha", "root", 2, "Alpha"), ("beta", "alpha", 2, "\u0411\u0435\u0442\u0430"),
            ("gamma", "beta", 1, "caf\u00e9.txt")]
    for label, parent, kind, name in tree:
        fwd = key(label + " f")
        bwd = key(label + " b") if kind == 2 else fwd
        keys[label] = (fwd, bwd)
        pfwd, pbwd = keys[parent]
        digest = name_hmac(pfwd, name)
        iv = to_iv(digest)
        enc_fwd = encrypt(pfwd, iv, fwd)
        enc_bwd = encrypt(fwd, iv, bwd).hex() if kind == 2 else "-"
        enc_parent = encrypt(bwd, iv, pbwd)
        out.append("entry %s %s %d %s %s %s %s %s %s" % (label, parent, kind, digest.hex(), enc_fwd.hex(), enc_bwd,
                                                         enc_parent.hex(), fwd.hex(), bwd.hex()))
    out.append("entry root - 2 - - - - %s %s" % (keys["root"][0].hex(), keys["root"][1].hex()))
    print("\n".join(out))


if __name__ == "__main__":
    main()
