"""Reference Shared Key and account SAS signatures of the blob service, written from the published
description of the two algorithms with nothing but hmac, hashlib and base64.

Reads one JSON object a line on standard input and prints one signature a line:
  {"kind": "sharedkey", "key": <base64 account key>, "account": ..., "method": ..., "path": <encoded path>,
   "query": {name: decoded value}, "headers": {name: value}}
    -> the Authorization header value "SharedKey account:signature"
  {"kind": "sas", "key": ..., "account": ..., "sp": ..., "ss": ..., "srt": ..., "st": ..., "se": ...,
   "sip": ..., "spr": ..., "sv": ..., "ses": ...}
    -> the signature (sig, before URL encoding)
"""
import base64
import hashlib
import hmac
import json
import sys

STANDARD = ["content-encoding", "content-language", "content-length", "content-md5", "content-type", "date",
            "if-modified-since", "if-match", "if-none-match", "if-unmodified-since", "range"]


def sign(key_b64, text):
    mac = hmac.new(base64.b64decode(key_b64), text.encode("utf-8"), hashlib.sha256).digest()
    return base64.b64encode(mac).decode("ascii")


def shared_key(case):
    headers = {k.lower(): v for k, v in case["headers"].items()}
    lines = [case["method"]]
    for name in STANDARD:
        value = headers.get(name, "")
        if name == "content-length" and value == "0":
            value = ""
        lines.append(value)
    canonical_headers = ""
    for name in sorted(h for h in headers if h.startswith("x-ms-")):
        canonical_headers += name + ":" + " ".join(headers[name].split()) + "\n"
    resource = "/" + case["account"] + case["path"]
    query = {k.lower(): v for k, v in case["query"].items()}
    for name in sorted(query):
        resource += "\n" + name + ":" + query[name]
    text = "\n".join(lines) + "\n" + canonical_headers + resource
    return "SharedKey " + case["account"] + ":" + sign(case["key"], text)


def account_sas(case):
    fields = [case["account"], case["sp"], case["ss"], case["srt"], case["st"], case["se"], case["sip"],
              case["spr"], case["sv"], case["ses"]]
    return sign(case["key"], "\n".join(fields) + "\n")


for line in sys.stdin:
    if not line.strip():
        continue
    case = json.loads(line)
    print(shared_key(case) if case["kind"] == "sharedkey" else account_sas(case))
