#pragma once
// Lets a server context accept or refuse the server name a client asks for.
//
// serverNameCallback gets the requested name (empty when the client sent none) and
// returns true to go on or false to end the handshake with the unrecognized_name
// alert. The ServerCallbacks object must outlive every context it is registered with
// (TLSContext holds it by shared pointer).

#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class ServerCallbacks
{
public:
    std::function<bool(const std::string&)> serverNameCallback;

    void RegisterCallbacks(SSL_CTX* context);
    static int ServerNameCallbackImpl(SSL* session, int* alert, void* argument);
};
