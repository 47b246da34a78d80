// The panel's own OpenSSL provider (openssl_provider.c) is a member of an
// archive ahead of libcrypto.a, linked only when an object refers to it.
// Every source that calls OpenSSL includes this header, whose reference does;
// a program using OpenSSL without it would link OpenSSL's default provider,
// every algorithm with it.
#pragma once

extern "C" const char velorn_openssl_provider_anchor;

[[gnu::used]] static const char* const velorn_openssl_provider_reference =
    &velorn_openssl_provider_anchor;
