/*
 * Answers one yes-or-no question about a TLS server certificate by building a chain with Windows'
 * CryptoAPI against a private set of roots. PEM text is cut into DER blocks, which fill two
 * in-memory stores: one holds the authorities that may end a chain, the other the issuers that may
 * only link it. An engine restricted to the first store builds the chain, and the SSL policy then
 * compares it with the host name. Handles sit in smart pointers, so each early return frees what
 * was opened, in reverse order of creation.
 */
#include "host/win32/certificate_check.hpp"

// windows.h comes before the other system headers.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
struct CertFree {
    void operator()(PCCERT_CONTEXT cert) const { CertFreeCertificateContext(cert); }
};
struct EngineFree {
    void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;
using EnginePtr = std::unique_ptr<void, EngineFree>;
using ChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Each "-----BEGIN CERTIFICATE-----" block of a PEM text, decoded.
std::vector<std::vector<BYTE>> der_blocks(const std::string& pem) {
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::vector<std::vector<BYTE>> blocks;
    // Each pass resumes behind the last end marker, so text between blocks is ignored. A begin
    // marker with no end after it finishes the scan, and the blocks found before it are kept.
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
        std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos) break;
        stop += end.size();
        DWORD size = 0;
        const char* text = pem.data() + at;
        auto length = static_cast<DWORD>(stop - at);
        // With no buffer, the first call only reports the size needed. The markers are part of the
        // range because CRYPT_STRING_BASE64HEADER expects them. A block that doesn't decode is
        // skipped.
        if (CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                 nullptr)) {
            std::vector<BYTE> der(size);
            if (CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                     nullptr, nullptr)) {
                // The second call takes the buffer's capacity in `size` and leaves the number of
                // bytes written there.
                der.resize(size);
                blocks.push_back(std::move(der));
            }
        }
        at = stop;
    }
    return blocks;
}

StorePtr memory_store() {
    return StorePtr(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
}

// True when at least one block went in. `|=` evaluates the call for each block, so a bad
// certificate doesn't keep later ones out.
bool add_pem(HCERTSTORE store, const std::string& pem) {
    bool added = false;
    for (const auto& der : der_blocks(pem)) {
        added |= CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_ALWAYS, nullptr) != FALSE;
    }
    return added;
}

}  // namespace

bool issued_by_extra_authority(const std::string& server_pem,
                               const std::vector<std::string>& issuer_pems,
                               const std::filesystem::path& authority_file,
                               const std::string& host) {
    std::ifstream in(authority_file, std::ios::binary);
    if (!in || host.empty()) return false;
    std::string authority_pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    StorePtr roots = memory_store();
    StorePtr others = memory_store();
    // An authority file without a usable certificate ends here with no, as there would be no root
    // to chain to.
    if (!roots || !others || !add_pem(roots.get(), authority_pem)) return false;
    // The result is ignored: these certificates give no trust, and if a needed one is absent the
    // chain below comes out incomplete and is refused.
    for (const auto& pem : issuer_pems) add_pem(others.get(), pem);

    // Only the first block counts as the server's certificate; links to its issuers come from
    // `others`.
    auto server_der = der_blocks(server_pem);
    if (server_der.empty()) return false;
    CertPtr server(CertCreateCertificateContext(X509_ASN_ENCODING, server_der.front().data(),
                                                static_cast<DWORD>(server_der.front().size())));
    if (!server) return false;

    // An engine that trusts the authority file alone, not the machine's roots.
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The Windows 7 layout, which has hExclusiveRoot: every system since accepts it, and Wine
    // refuses the larger one.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots.get();
    // Every certificate the check needs was handed to it: nothing is fetched from the network,
    // which would hold the UI thread that asks.
    config.dwFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
    HCERTCHAINENGINE raw_engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &raw_engine)) return false;
    EnginePtr engine(raw_engine);

    LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
    // The null time means now. Success says only that a chain context was made; whether the chain
    // is good is in its TrustStatus.
    if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), server.get(), nullptr,
                                 others.get(), &chain_para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL,
                                 nullptr, &raw_chain)) {
        return false;
    }
    ChainPtr chain(raw_chain);
    // Checked here as well as by the policy below: Wine's policy lets a partial chain pass.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) return false;

    // Kept in a local because `ssl` holds a bare pointer to its characters until the policy call
    // is done.
    std::wstring server_name = to_utf16(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = server_name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value tells whether the policy could be checked, and dwError holds the verdict,
    // so both are needed.
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) &&
           status.dwError == 0;
}

}  // namespace quarnel::host::win32
