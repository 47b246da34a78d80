/*
 * The panel's own "default" OpenSSL provider: only the algorithms its TLS
 * client, its certificate checks and its manifest signature need.
 *
 * OpenSSL's default provider names every algorithm in its tables, so linking
 * it statically brings every implementation into the program. Here the
 * implementations stay Debian's (the tables below point at the same
 * ossl_*_functions the default provider lists), and only the tables are ours.
 *
 * The cut is made at the root: libcrypto's list of built-in providers
 * (ossl_predefined_providers) is defined here, naming this provider
 * "default", so neither that list's own member nor the default provider's
 * init (and through it every other algorithm) is linked. Both symbols are
 * defined in this file on purpose: should Debian's libcrypto.a ever pull
 * either member in for another reason, the link fails on a duplicate
 * definition instead of quietly shipping both. The list's layout is
 * libcrypto 3.0's OSSL_PROVIDER_INFO, so another version stops the build.
 */
#include <openssl/bio.h>
#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>
#include <stddef.h>

#if OPENSSL_VERSION_MAJOR != 3 || OPENSSL_VERSION_MINOR != 0
#error "ossl_predefined_providers is laid out as in OpenSSL 3.0; check it against this version"
#endif

/* libcrypto's internal interface for a provider built into it. */
typedef struct velorn_prov_ctx velorn_prov_ctx;
velorn_prov_ctx* ossl_prov_ctx_new(void);
void ossl_prov_ctx_free(velorn_prov_ctx* ctx);
void ossl_prov_ctx_set0_libctx(velorn_prov_ctx* ctx, OSSL_LIB_CTX* libctx);
void ossl_prov_ctx_set0_handle(velorn_prov_ctx* ctx, const OSSL_CORE_HANDLE* handle);
void ossl_prov_ctx_set0_core_bio_method(velorn_prov_ctx* ctx, BIO_METHOD* method);
BIO_METHOD* ossl_prov_ctx_get0_core_bio_method(velorn_prov_ctx* ctx);
BIO_METHOD* ossl_bio_prov_init_bio_method(void);
int ossl_prov_bio_from_dispatch(const OSSL_DISPATCH* fns);
int ossl_prov_seeding_from_dispatch(const OSSL_DISPATCH* fns);
int ossl_prov_is_running(void);
int ossl_prov_get_capabilities(void* provctx, const char* capability, OSSL_CALLBACK* cb, void* arg);

/* The default provider's implementations, as libcrypto.a holds them. */
#define IMPLEMENTATION(name) extern const OSSL_DISPATCH name[]
IMPLEMENTATION(ossl_sha1_functions);
IMPLEMENTATION(ossl_sha224_functions);
IMPLEMENTATION(ossl_sha256_functions);
IMPLEMENTATION(ossl_sha384_functions);
IMPLEMENTATION(ossl_sha512_functions);
IMPLEMENTATION(ossl_aes128ecb_functions);
IMPLEMENTATION(ossl_aes256ecb_functions);
IMPLEMENTATION(ossl_aes128cbc_functions);
IMPLEMENTATION(ossl_aes256cbc_functions);
IMPLEMENTATION(ossl_aes128ctr_functions);
IMPLEMENTATION(ossl_aes256ctr_functions);
IMPLEMENTATION(ossl_aes128gcm_functions);
IMPLEMENTATION(ossl_aes256gcm_functions);
IMPLEMENTATION(ossl_chacha20_ossl_poly1305_functions);
IMPLEMENTATION(ossl_hmac_functions);
IMPLEMENTATION(ossl_kdf_hkdf_functions);
IMPLEMENTATION(ossl_kdf_tls1_3_kdf_functions);
IMPLEMENTATION(ossl_kdf_tls1_prf_functions);
IMPLEMENTATION(ossl_seed_src_functions);
IMPLEMENTATION(ossl_drbg_ctr_functions);
IMPLEMENTATION(ossl_rsa_keymgmt_functions);
IMPLEMENTATION(ossl_rsapss_keymgmt_functions);
IMPLEMENTATION(ossl_ec_keymgmt_functions);
IMPLEMENTATION(ossl_x25519_keymgmt_functions);
IMPLEMENTATION(ossl_ed25519_keymgmt_functions);
IMPLEMENTATION(ossl_x448_keymgmt_functions);
IMPLEMENTATION(ossl_ed448_keymgmt_functions);
IMPLEMENTATION(ossl_dh_keymgmt_functions);
IMPLEMENTATION(ossl_dsa_keymgmt_functions);
IMPLEMENTATION(ossl_mac_legacy_keymgmt_functions);
IMPLEMENTATION(ossl_ecdh_keyexch_functions);
IMPLEMENTATION(ossl_x25519_keyexch_functions);
IMPLEMENTATION(ossl_x448_keyexch_functions);
IMPLEMENTATION(ossl_dh_keyexch_functions);
IMPLEMENTATION(ossl_rsa_signature_functions);
IMPLEMENTATION(ossl_ecdsa_signature_functions);
IMPLEMENTATION(ossl_ed25519_signature_functions);
IMPLEMENTATION(ossl_ed448_signature_functions);
IMPLEMENTATION(ossl_dsa_signature_functions);
IMPLEMENTATION(ossl_mac_legacy_hmac_signature_functions);
IMPLEMENTATION(ossl_rsa_asym_cipher_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_der_decoder_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_rsa_decoder_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_rsapss_decoder_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_ec_decoder_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_x25519_decoder_functions);
IMPLEMENTATION(ossl_SubjectPublicKeyInfo_der_to_ed25519_decoder_functions);
IMPLEMENTATION(ossl_PrivateKeyInfo_der_to_ec_decoder_functions);
IMPLEMENTATION(ossl_type_specific_no_pub_der_to_ec_decoder_functions);
IMPLEMENTATION(ossl_EC_der_to_ec_decoder_functions);
IMPLEMENTATION(ossl_pem_to_der_decoder_functions);

/* The names are OpenSSL's own for each algorithm, aliases and OIDs included,
 * so that whatever libssl and libcrypto fetch by name finds the same entry. */
#define ALGORITHM(names, functions) \
    { names, "provider=default", functions, NULL }
#define END_OF_TABLE \
    { NULL, NULL, NULL, NULL }

static const OSSL_ALGORITHM digests[] = {
    /* SHA-1: certificate fingerprints and the store's name hashes. */
    ALGORITHM("SHA1:SHA-1:SSL3-SHA1:1.3.14.3.2.26", ossl_sha1_functions),
    ALGORITHM("SHA2-224:SHA-224:SHA224:2.16.840.1.101.3.4.2.4", ossl_sha224_functions),
    ALGORITHM("SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", ossl_sha256_functions),
    ALGORITHM("SHA2-384:SHA-384:SHA384:2.16.840.1.101.3.4.2.2", ossl_sha384_functions),
    ALGORITHM("SHA2-512:SHA-512:SHA512:2.16.840.1.101.3.4.2.3", ossl_sha512_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM ciphers[] = {
    /* AES-GCM and ChaCha20-Poly1305 carry TLS 1.3 and TLS 1.2's AEAD
     * suites; CBC keeps TLS 1.2's older suites; ECB and CTR are what the
     * random generator (CTR-DRBG) runs on. */
    ALGORITHM("AES-256-GCM:id-aes256-GCM:2.16.840.1.101.3.4.1.46", ossl_aes256gcm_functions),
    ALGORITHM("AES-128-GCM:id-aes128-GCM:2.16.840.1.101.3.4.1.6", ossl_aes128gcm_functions),
    ALGORITHM("ChaCha20-Poly1305", ossl_chacha20_ossl_poly1305_functions),
    ALGORITHM("AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42", ossl_aes256cbc_functions),
    ALGORITHM("AES-128-CBC:AES128:2.16.840.1.101.3.4.1.2", ossl_aes128cbc_functions),
    ALGORITHM("AES-256-ECB:2.16.840.1.101.3.4.1.41", ossl_aes256ecb_functions),
    ALGORITHM("AES-128-ECB:2.16.840.1.101.3.4.1.1", ossl_aes128ecb_functions),
    ALGORITHM("AES-256-CTR", ossl_aes256ctr_functions),
    ALGORITHM("AES-128-CTR", ossl_aes128ctr_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM macs[] = {
    ALGORITHM("HMAC", ossl_hmac_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM kdfs[] = {
    ALGORITHM("HKDF", ossl_kdf_hkdf_functions),
    ALGORITHM("TLS13-KDF", ossl_kdf_tls1_3_kdf_functions),
    ALGORITHM("TLS1-PRF", ossl_kdf_tls1_prf_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM rands[] = {
    ALGORITHM("CTR-DRBG", ossl_drbg_ctr_functions),
    ALGORITHM("SEED-SRC", ossl_seed_src_functions),
    END_OF_TABLE,
};

/* Beyond what servers in use need, DH, DSA, X448 and Ed448 keep the client
 * offering what it offered with OpenSSL's own provider (DHE suites, the
 * FFDHE and X448 groups, every signature scheme): their code comes along
 * anyway with libcrypto's key methods, so they cost a few kilobytes. */
static const OSSL_ALGORITHM key_managers[] = {
    ALGORITHM("RSA:rsaEncryption:1.2.840.113549.1.1.1", ossl_rsa_keymgmt_functions),
    ALGORITHM("RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", ossl_rsapss_keymgmt_functions),
    ALGORITHM("EC:id-ecPublicKey:1.2.840.10045.2.1", ossl_ec_keymgmt_functions),
    ALGORITHM("X25519:1.3.101.110", ossl_x25519_keymgmt_functions),
    ALGORITHM("ED25519:1.3.101.112", ossl_ed25519_keymgmt_functions),
    ALGORITHM("X448:1.3.101.111", ossl_x448_keymgmt_functions),
    ALGORITHM("ED448:1.3.101.113", ossl_ed448_keymgmt_functions),
    ALGORITHM("DH:dhKeyAgreement:1.2.840.113549.1.3.1", ossl_dh_keymgmt_functions),
    ALGORITHM("DSA:dsaEncryption:1.2.840.10040.4.1", ossl_dsa_keymgmt_functions),
    /* TLS 1.2's CBC suites compute their record MAC as an HMAC key. */
    ALGORITHM("HMAC", ossl_mac_legacy_keymgmt_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM key_exchanges[] = {
    ALGORITHM("ECDH", ossl_ecdh_keyexch_functions),
    ALGORITHM("X25519:1.3.101.110", ossl_x25519_keyexch_functions),
    ALGORITHM("X448:1.3.101.111", ossl_x448_keyexch_functions),
    ALGORITHM("DH:dhKeyAgreement:1.2.840.113549.1.3.1", ossl_dh_keyexch_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM signatures[] = {
    ALGORITHM("RSA:rsaEncryption:1.2.840.113549.1.1.1", ossl_rsa_signature_functions),
    ALGORITHM("ECDSA", ossl_ecdsa_signature_functions),
    ALGORITHM("ED25519:1.3.101.112", ossl_ed25519_signature_functions),
    ALGORITHM("ED448:1.3.101.113", ossl_ed448_signature_functions),
    ALGORITHM("DSA:dsaEncryption:1.2.840.10040.4.1", ossl_dsa_signature_functions),
    ALGORITHM("HMAC", ossl_mac_legacy_hmac_signature_functions),
    END_OF_TABLE,
};

static const OSSL_ALGORITHM asymmetric_ciphers[] = {
    /* TLS 1.2 with RSA key transport. */
    ALGORITHM("RSA:rsaEncryption:1.2.840.113549.1.1.1", ossl_rsa_asym_cipher_functions),
    END_OF_TABLE,
};

/* Public keys arrive as SubjectPublicKeyInfo, in certificates and in the
 * update key; the signing tool reads its P-256 private key from PEM. */
#define DECODER(names, input, functions) \
    { names, "provider=default,fips=yes,input=" input, functions, NULL }
static const OSSL_ALGORITHM decoders[] = {
    DECODER("RSA", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_rsa_decoder_functions),
    DECODER("RSA-PSS", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_rsapss_decoder_functions),
    DECODER("EC", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_ec_decoder_functions),
    DECODER("X25519", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_x25519_decoder_functions),
    DECODER("ED25519", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_ed25519_decoder_functions),
    DECODER("EC", "der,structure=PrivateKeyInfo", ossl_PrivateKeyInfo_der_to_ec_decoder_functions),
    DECODER("EC", "der,structure=type-specific",
            ossl_type_specific_no_pub_der_to_ec_decoder_functions),
    DECODER("EC", "der,structure=ec", ossl_EC_der_to_ec_decoder_functions),
    DECODER("DER", "der,structure=SubjectPublicKeyInfo",
            ossl_SubjectPublicKeyInfo_der_to_der_decoder_functions),
    DECODER("DER", "pem", ossl_pem_to_der_decoder_functions),
    END_OF_TABLE,
};

/* No key writers (PEM encoders): the panel never writes a key. The release
 * signing code defines them, so they come along only where it is linked. */
extern const OSSL_ALGORITHM velorn_key_writers[] __attribute__((weak));

static const OSSL_ALGORITHM* query(void* provctx, int operation, int* no_cache) {
    (void)provctx;
    *no_cache = 0;
    switch (operation) {
        case OSSL_OP_DIGEST:
            return digests;
        case OSSL_OP_CIPHER:
            return ciphers;
        case OSSL_OP_MAC:
            return macs;
        case OSSL_OP_KDF:
            return kdfs;
        case OSSL_OP_RAND:
            return rands;
        case OSSL_OP_KEYMGMT:
            return key_managers;
        case OSSL_OP_KEYEXCH:
            return key_exchanges;
        case OSSL_OP_SIGNATURE:
            return signatures;
        case OSSL_OP_ASYM_CIPHER:
            return asymmetric_ciphers;
        case OSSL_OP_DECODER:
            return decoders;
        case OSSL_OP_ENCODER:
            return velorn_key_writers;
    }
    return NULL;
}

static const OSSL_PARAM parameter_types[] = {
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_NAME, OSSL_PARAM_UTF8_PTR, NULL, 0),
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_VERSION, OSSL_PARAM_UTF8_PTR, NULL, 0),
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_STATUS, OSSL_PARAM_INTEGER, NULL, 0),
    OSSL_PARAM_END,
};

static const OSSL_PARAM* gettable_parameters(void* provctx) {
    (void)provctx;
    return parameter_types;
}

static int get_parameters(void* provctx, OSSL_PARAM params[]) {
    (void)provctx;
    OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
    if (p != NULL && !OSSL_PARAM_set_utf8_ptr(p, "Velorn panel's OpenSSL algorithms")) return 0;
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION);
    if (p != NULL && !OSSL_PARAM_set_utf8_ptr(p, OPENSSL_VERSION_STR)) return 0;
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
    if (p != NULL && !OSSL_PARAM_set_int(p, ossl_prov_is_running())) return 0;
    return 1;
}

static void teardown(void* provctx) {
    BIO_meth_free(ossl_prov_ctx_get0_core_bio_method(provctx));
    ossl_prov_ctx_free(provctx);
}

static const OSSL_DISPATCH provider_functions[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, (void (*)(void))teardown},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, (void (*)(void))gettable_parameters},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, (void (*)(void))get_parameters},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, (void (*)(void))query},
    /* The TLS groups libssl may offer; it keeps those whose key manager is
     * here (X25519 and the EC curves). */
    {OSSL_FUNC_PROVIDER_GET_CAPABILITIES, (void (*)(void))ossl_prov_get_capabilities},
    {0, NULL},
};

/* Named as the default provider's init, so that a link pulling that one in
 * too fails on the duplicate (see the top of this file). */
OSSL_provider_init_fn ossl_default_provider_init;

int ossl_default_provider_init(const OSSL_CORE_HANDLE* handle, const OSSL_DISPATCH* in,
                               const OSSL_DISPATCH** out, void** provctx) {
    if (!ossl_prov_bio_from_dispatch(in) || !ossl_prov_seeding_from_dispatch(in)) return 0;
    OSSL_FUNC_core_get_libctx_fn* get_libctx = NULL;
    for (; in->function_id != 0; in++) {
        if (in->function_id == OSSL_FUNC_CORE_GET_LIBCTX)
            get_libctx = OSSL_FUNC_core_get_libctx(in);
    }
    if (get_libctx == NULL) return 0;

    velorn_prov_ctx* ctx = ossl_prov_ctx_new();
    BIO_METHOD* core_bio = ctx != NULL ? ossl_bio_prov_init_bio_method() : NULL;
    if (core_bio == NULL) {
        ossl_prov_ctx_free(ctx);
        return 0;
    }
    /* The provider's calls that need a library context use the core's. */
    ossl_prov_ctx_set0_libctx(ctx, (OSSL_LIB_CTX*)get_libctx(handle));
    ossl_prov_ctx_set0_handle(ctx, handle);
    ossl_prov_ctx_set0_core_bio_method(ctx, core_bio);
    *provctx = ctx;
    *out = provider_functions;
    return 1;
}

/*
 * libcrypto's tables of its own (legacy) digests and ciphers by name, which
 * OPENSSL_init_ssl fills and which name every algorithm libcrypto has. The
 * digests are the ones certificate checks look up by name; ciphers are only
 * ever fetched from the provider above, so that table stays empty. Defined
 * here for the same reason as the provider: a link that pulls libcrypto's own
 * copies in fails on the duplicate.
 */
void openssl_add_all_digests_int(void);
void openssl_add_all_ciphers_int(void);

void openssl_add_all_digests_int(void) {
    EVP_add_digest(EVP_sha1());
    EVP_add_digest_alias(SN_sha1, "ssl3-sha1");
    EVP_add_digest_alias(SN_sha1WithRSAEncryption, SN_sha1WithRSA);
    EVP_add_digest(EVP_sha224());
    EVP_add_digest(EVP_sha256());
    EVP_add_digest(EVP_sha384());
    EVP_add_digest(EVP_sha512());
}

void openssl_add_all_ciphers_int(void) {}

/* What the sources that call OpenSSL refer to (openssl_provider.h), so that
 * a program links this file exactly when it uses OpenSSL. */
const char velorn_openssl_provider_anchor = 0;

/* libcrypto 3.0's OSSL_PROVIDER_INFO: a built-in provider's entry. */
struct velorn_provider_info {
    const char* name;
    const char* path;
    OSSL_provider_init_fn* init;
    void* parameters;
    unsigned int is_fallback : 1;
};

/* This provider alone, under the name libssl, libcrypto and openssl.cnf know,
 * and loaded when nothing else was asked for. The base and null providers are
 * left out: the panel loads neither. */
const struct velorn_provider_info ossl_predefined_providers[] = {
    {"default", NULL, ossl_default_provider_init, NULL, 1},
    {NULL, NULL, NULL, NULL, 0},
};

/*
 * libcrypto's reading of openssl.cnf (the file OPENSSL_CONF names, or the one
 * under OPENSSLDIR), which OPENSSL_init_ssl and the first digest, key or
 * signature of a process ask for. The host's settings are not the panel's:
 * a system-wide TLS policy (MinProtocol, Groups, CipherString) would change
 * what the update client offers, and a provider the file names but the host
 * lacks, or a line it cannot parse under config_diagnostics, would stop every
 * check, download and signature. The client sets all it needs itself, so
 * these two stand in for libcrypto's and read nothing; defined here for the
 * same reason as the list above, so that conf_sap, which holds libcrypto's,
 * is never linked.
 */
int ossl_config_int(const OPENSSL_INIT_SETTINGS* settings);
void ossl_no_config_int(void);

int ossl_config_int(const OPENSSL_INIT_SETTINGS* settings) {
    (void)settings;
    return 1;
}

void ossl_no_config_int(void) {}
