"""A stand-in for the account web service, for the SDK's tests and the example host.

Serves the routes the SDK calls below /api/v2 on 127.0.0.1. Run as a program it picks a free port,
prints "PORT <n>" on its first line and serves until it is killed.
"""
import base64
import json
import os
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.keywrap import aes_key_wrap

B64 = lambda data: base64.b64encode(data).decode()
OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None)


def der(key):
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


# The key chain, made by an independent implementation: the service identity's secret wraps the account
# key, which encrypts the member's private key, whose public key encrypts the invitation's private key in
# 214-byte blocks, whose public key encrypts the workspace common key.
# A test that starts the double as a program fixes the secret through the environment to know the token.
SERVICE_SECRET = (base64.b64decode(os.environ["VELOR_WS_SERVICE_SECRET"]) if os.environ.get("VELOR_WS_SERVICE_SECRET")
                  else os.urandom(32))
ACCOUNT_KEY = os.urandom(32)
MEMBER_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
INVITATION_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
COMMON_KEY = os.urandom(32)
_iv = os.urandom(16)
E_ACCOUNT_KEY = B64(aes_key_wrap(SERVICE_SECRET, ACCOUNT_KEY))
E_MEMBER_PRIVATE_KEY = B64(_iv + AESGCM(ACCOUNT_KEY).encrypt(_iv, der(MEMBER_KEY), None))
_invitation_der = der(INVITATION_KEY)
E_INVITATION_PRIVATE_KEY = "".join(
    B64(MEMBER_KEY.public_key().encrypt(_invitation_der[i:i + 214], OAEP)) for i in range(0, len(_invitation_der), 214))
E_COMMON_KEY = B64(INVITATION_KEY.public_key().encrypt(COMMON_KEY, OAEP))

BEARER = "sa-id:sa-secret"
TOKEN = BEARER + ":" + B64(SERVICE_SECRET)
WORKSPACE_ID = "7b0a6f0e-9a59-4d8e-8f0e-1f2a3b4c5d6e"
MEMBER_ID = "0f0e0d0c-0b0a-4909-8807-060504030201"
VOLMARKS = [
    {"id": "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d", "name": "projects", "createdAt": "2026-01-31T09:15:02Z",
     "size": {"totalBytes": 123456}, "discoveryServiceEndpoint": "tcp://localhost:7000",
     "hubDataEndpoints": ["tcp://localhost:7001"]},
    {"id": "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d", "name": "archive"},
]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    requests = []

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode() if not isinstance(body, bytes) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        Handler.requests.append((self.path, dict(self.headers)))
        if self.headers.get("Authorization") != "Bearer " + BEARER:
            return self.reply(401, b"")
        prefix = "/api/v2/"
        if not self.path.startswith(prefix):
            return self.reply(404, b"")
        parts = self.path[len(prefix):].split("/")
        if parts == ["service-accounts", "me"]:
            return self.reply(200, {"id": "sa-1", "workspaceId": WORKSPACE_ID, "memberId": MEMBER_ID,
                                    "name": "build-bot",
                                    "serviceIdentity": {"eAccountKeyByServiceIdentitySecretKey": E_ACCOUNT_KEY}})
        if len(parts) >= 2 and parts[0] == "workspaces" and parts[1] == WORKSPACE_ID:
            rest = parts[2:]
            if rest == []:
                return self.reply(200, {"id": WORKSPACE_ID, "name": "acme"})
            if rest == ["members", "me"]:
                return self.reply(200, {"id": MEMBER_ID, "user": {"email": "bot@example.com"},
                                        "joinedOn": "2026-01-01", "ePrivateKeyByUserKey": E_MEMBER_PRIVATE_KEY,
                                        "eInvitationPrivateKeyByMemberKey": E_INVITATION_PRIVATE_KEY,
                                        "workspace": {"id": WORKSPACE_ID},
                                        "invitation": {"eWorkspaceCommonKeyByInvitationKey": E_COMMON_KEY}})
            if rest == ["volmarks"]:
                return self.reply(200, VOLMARKS)
            if len(rest) == 2 and rest[0] == "volmarks":
                for v in VOLMARKS:
                    if v["id"] == rest[1]:
                        return self.reply(200, v)
        return self.reply(404, b"")


def start():
    """Starts the double on a free loopback port; returns (server, base URL)."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/api/v2" % server.server_address[1]


if __name__ == "__main__":
    import sys
    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % srv.server_address[1], flush=True)
    srv.serve_forever()
