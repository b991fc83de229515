#pragma once
// A configuration step applied to every new TLS session of a client context, before
// its handshake. Handle may throw; the exception reaches the connection.

typedef struct ssl_st SSL;

class SecureSessionHandler
{
public:
    virtual ~SecureSessionHandler() = default;
    virtual void Handle(SSL* session) = 0;
};
