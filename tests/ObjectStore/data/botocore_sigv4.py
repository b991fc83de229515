"""Prints botocore's SigV4 Authorization header for each request read from standard input.

Each input line is tab-separated: method, URL, region, access key, secret key, session token, amz date,
then extra headers as name=value pairs. The payload is unsigned, as the library signs it.
"""
import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials

for line in sys.stdin:
    fields = line.rstrip("\n").split("\t")
    method, url, region, access, secret, token, amz_date = fields[:7]
    headers = dict(h.split("=", 1) for h in fields[7:] if h)
    request = AWSRequest(method=method, url=url, headers=headers, data=b"")
    request.context["timestamp"] = amz_date
    request.context["client_config"] = Config(s3={"payload_signing_enabled": False})
    auth = S3SigV4Auth(Credentials(access, secret, token or None), "s3", region)
    auth._modify_request_before_signing(request)
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    signature = auth.signature(string_to_sign, request)
    signed = auth.signed_headers(auth.headers_to_sign(request))
    scope = auth.scope(request)
    print("AWS4-HMAC-SHA256 Credential=%s, SignedHeaders=%s, Signature=%s" % (scope, signed, signature))
