"""Prints botocore's SigV4 signature for each request read from standard input.

Each input line is tab-separated: mode, method, URL, region, access key, secret key, session token, amz date,
then (mode "header") extra headers as name=value pairs, or (mode "query") the lifetime in seconds.
Mode "header" prints the Authorization header of an unsigned payload, as the library signs it.
Mode "query" prints the presigned URL's query parameters, sorted, joined by "&".
"""
import sys
from urllib.parse import urlsplit

from botocore.auth import S3SigV4Auth, S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials

for line in sys.stdin:
    fields = line.rstrip("\n").split("\t")
    mode, method, url, region, access, secret, token, amz_date = fields[:8]
    credentials = Credentials(access, secret, token or None)
    if mode == "query":
        request = AWSRequest(method=method, url=url, headers={}, data=b"")
        request.context["timestamp"] = amz_date
        auth = S3SigV4QueryAuth(credentials, "s3", region, expires=int(fields[8]))
        auth._modify_request_before_signing(request)
        canonical = auth.canonical_request(request)
        string_to_sign = auth.string_to_sign(request, canonical)
        signature = auth.signature(string_to_sign, request)
        auth._inject_signature_to_request(request, signature)
        print("&".join(sorted(urlsplit(request.url).query.split("&"))))
        continue
    headers = dict(h.split("=", 1) for h in fields[8:] if h)
    request = AWSRequest(method=method, url=url, headers=headers, data=b"")
    request.context["timestamp"] = amz_date
    request.context["client_config"] = Config(s3={"payload_signing_enabled": False})
    auth = S3SigV4Auth(credentials, "s3", region)
    auth._modify_request_before_signing(request)
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    signature = auth.signature(string_to_sign, request)
    signed = auth.signed_headers(auth.headers_to_sign(request))
    scope = auth.scope(request)
    print("AWS4-HMAC-SHA256 Credential=%s, SignedHeaders=%s, Signature=%s" % (scope, signed, signature))
