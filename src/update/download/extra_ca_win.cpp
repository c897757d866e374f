/*
 * Loads extra certificates from a PEM file into an in-memory store and decides whether a server
 * certificate chains to a system root or to one of these. load() fills the store and its count;
 * trusts() then uses the store twice, as material for building the chain and as the list in which
 * an otherwise untrusted root is looked up. An unreadable file or one without a usable block
 * raises no error and leaves the count at 0, which empty() reveals.
 */
#include "update/download/extra_ca_win.hpp"

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/utf16_win.hpp"

namespace quarnel::update {

namespace {

struct ChainFreer {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};

// Text between blocks is skipped, and a block without its END marker ends the search. A block that
// won't decode is dropped, and the ones after it are still read.
std::vector<std::vector<BYTE>> decode_pem_certificates(std::string_view text) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::vector<std::vector<BYTE>> certificates;
    std::size_t from = 0;
    while (true) {
        std::size_t begin = text.find(kBegin, from);
        if (begin == std::string_view::npos) break;
        std::size_t end = text.find(kEnd, begin);
        if (end == std::string_view::npos) break;
        end += kEnd.size();
        std::string block(text.substr(begin, end - begin));
        DWORD size = 0;
        // The call without a buffer only asks for the size. The second one fills the buffer and
        // sets size to the bytes written, hence the resize after it.
        if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                   CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            std::vector<BYTE> der(size);
            if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                       CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                       nullptr)) {
                der.resize(size);
                certificates.push_back(std::move(der));
            }
        }
        from = end;
    }
    return certificates;
}

}  // namespace

ExtraAuthorities ExtraAuthorities::load(const std::string& pem_file) {
    ExtraAuthorities result;
    std::ifstream in(std::filesystem::path(platform::to_utf16(pem_file)), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store) return result;
    // Copies of the object share the store, and the last one to go closes it.
    result.store_ = std::shared_ptr<void>(store, StoreCloser{});
    for (const auto& der : decode_pem_certificates(text)) {
        if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                               static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            // Counts successful additions, not distinct certificates: one listed twice adds 2
            // while the store keeps one.
            ++result.count_;
        }
    }
    return result;
}

bool ExtraAuthorities::trusts(PCCERT_CONTEXT server) const {
    if (!server) return false;
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof(parameters);
    PCCERT_CHAIN_CONTEXT raw = nullptr;
    // The extra certificates take part in building the chain, so it can end at one of them.
    if (!::CertGetCertificateChain(nullptr, server, nullptr, store_.get(), &parameters, 0, nullptr,
                                   &raw)) {
        return false;
    }
    // Frees the chain on every return below. The root taken from it further down is borrowed and
    // mustn't outlive it.
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(raw);
    DWORD faults = chain->TrustStatus.dwErrorStatus;
    if (faults == CERT_TRUST_NO_ERROR) return true;  // the system trusts it
    // Compared for equality, not as a bit test: an expired certificate under an extra root sets a
    // second flag and is refused.
    if (faults != CERT_TRUST_IS_UNTRUSTED_ROOT || chain->cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) return false;
    // Elements run from the server certificate up to the root: of 3, index 2 is the root.
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    // The root must be one of ours, byte for byte, not merely named like one.
    PCCERT_CONTEXT ours = ::CertFindCertificateInStore(store_.get(), X509_ASN_ENCODING, 0,
                                                       CERT_FIND_EXISTING, root, nullptr);
    if (!ours) return false;
    ::CertFreeCertificateContext(ours);
    return true;
}

}  // namespace quarnel::update
