#pragma once
// UserTokens: a user's id token and access token (single sign-on tokens, the hub id token of a password
// login with an empty access token, or a volmark token as the access token). Copied by value, wiped when
// released.

#include "Crypto/SecureString.h"

struct UserTokens
{
    SecureString idToken;
    SecureString accessToken;
};
