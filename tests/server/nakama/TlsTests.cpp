/*
 * Runs the server with a certificate made on the spot and checks that login and procedures work
 * over HTTPS while plain HTTP gets no answer on that port. The certificate files have to exist
 * before the server starts, so the fixture writes them during SetUp.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#include "NakamaFixture.hpp"

namespace {
// A throwaway self-signed certificate for 127.0.0.1, written as PEM files.
void WriteSelfSigned(const std::filesystem::path& cert, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    // Valid from now for 3600 seconds of real time, not of the server's virtual clock.
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed. Signing comes
    // last because the signature covers all the fields set above.
    X509_set_issuer_name(x509, name);
    X509_sign(x509, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x509);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    // No cipher and no passphrase, so the server can load the key unattended.
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x509);
    EVP_PKEY_free(pkey);
}

class Tls : public NakamaFixture {
protected:
    // Repeats the base steps instead of calling them, since the base SetUp would start a server
    // before the TLS paths are set.
    void SetUp() override {
        Log::SetEcho(false);
        settings.dataDir = dir.Path();
        settings.port = 0;
        settings.tlsCertificate = dir.Path() / "cert.pem";
        settings.tlsPrivateKey = dir.Path() / "key.pem";
        WriteSelfSigned(settings.tlsCertificate, settings.tlsPrivateKey);
        Start();
    }
};
}  // namespace

TEST_F(Tls, ServesTheSameApiOverHttps) {
    TestHttp https(port, true);
    HttpResult login = https.AuthenticateDevice("device-0200-abcdef");
    ASSERT_EQ(login.status, 200) << login.body;
    HttpResult rpc = https.Rpc(JsonField(login.body, {"token"}), "echo", "secure");
    EXPECT_EQ(rpc.body, R"({"payload":"secure"})");
    // Plain HTTP on the TLS port gets nowhere.
    TestHttp plain(port);
    // A status of 0 means that no HTTP response was read at all.
    EXPECT_EQ(plain.Send("GET", "/healthcheck").status, 0);
}
