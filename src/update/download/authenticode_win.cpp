// The signature check with documented crypt32 calls and our own digests, the same on Windows
// and under Wine.
#include <windows.h>
//
#include <wincrypt.h>
//
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/utf16_win.hpp"
#include "update/download/authenticode.hpp"
#include "update/download/download_errors.hpp"
#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace {

// The content type of an Authenticode signature, in the dotted text form crypt32 reports.
constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// DER of the SHA-256 algorithm identifier's OID (2.16.840.1.101.3.4.2.1).
constexpr unsigned char kSha256Oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01};

// These deleters let unique_ptr close crypt32's handles on each early return of
// verify_authenticode.
struct StoreCloser {
    void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct MessageCloser {
    void operator()(HCRYPTMSG message) const { ::CryptMsgClose(message); }
};
struct CertificateFreer {
    void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};

// One DER element: its tag, and where its value lies in the buffer.
struct Element {
    unsigned char tag = 0;
    std::size_t value = 0;  // offset of the value
    std::size_t length = 0;
    // One past the last value byte, which is where the next sibling element begins.
    std::size_t end() const { return value + length; }
};

// The element starting at `at` within [0, limit), or nullopt when it doesn't fit.
std::optional<Element> read_element(std::span<const unsigned char> der, std::size_t at,
                                    std::size_t limit) {
    // An element needs at least a tag and one length byte.
    if (limit > der.size() || at + 2 > limit) return std::nullopt;
    Element e;
    e.tag = der[at];
    std::size_t length = der[at + 1];
    std::size_t pos = at + 2;
    // Long form: the low seven bits say how many length bytes follow. 82 01 0a means two bytes and
    // a length of 266. A count of 0, the indefinite form that DER forbids, is refused, as are more
    // than 4 bytes.
    if (length & 0x80) {
        std::size_t bytes = length & 0x7f;
        if (bytes == 0 || bytes > 4 || pos + bytes > limit) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | der[pos++];
    }
    // pos is at most limit here, so the subtraction can't wrap, while pos + length could where
    // size_t has 32 bits.
    if (length > limit - pos) return std::nullopt;
    e.value = pos;
    e.length = length;
    return e;
}

// Asks for the size first and then for the data; nullopt when either call fails. The index is
// fixed at 0, which for signer information means the first signer.
std::optional<std::vector<unsigned char>> message_param(HCRYPTMSG message, DWORD param) {
    DWORD size = 0;
    if (!::CryptMsgGetParam(message, param, 0, nullptr, &size)) return std::nullopt;
    std::vector<unsigned char> value(size);
    if (!::CryptMsgGetParam(message, param, 0, value.data(), &size)) return std::nullopt;
    // The second call may report fewer bytes than the first. Shrinking doesn't reallocate, so
    // pointers crypt32 placed in the buffer stay valid.
    value.resize(size);
    return value;
}

// The SpcIndirectDataContent's digest, when its algorithm is SHA-256.
std::optional<std::span<const unsigned char>> indirect_data_digest(
    std::span<const unsigned char> content) {
    // Walks down the nesting: the outer sequence, past its first element to the digest info, into
    // the algorithm and its OID, then to the digest that follows the algorithm. Each child is
    // limited by its parent's end, so a false length can't reach into a neighbour.
    auto outer = read_element(content, 0, content.size());
    if (!outer || outer->tag != 0x30) return std::nullopt;
    auto data = read_element(content, outer->value, outer->end());  // SpcAttributeTypeAndValue
    if (!data) return std::nullopt;
    auto digest_info = read_element(content, data->end(), outer->end());
    if (!digest_info || digest_info->tag != 0x30) return std::nullopt;
    auto algorithm = read_element(content, digest_info->value, digest_info->end());
    if (!algorithm || algorithm->tag != 0x30) return std::nullopt;
    auto oid = read_element(content, algorithm->value, algorithm->end());
    // Tag, length and value are compared together as 11 bytes; the size test first keeps memcmp
    // inside the element.
    if (!oid || oid->end() - algorithm->value != sizeof(kSha256Oid) ||
        std::memcmp(content.data() + algorithm->value, kSha256Oid, sizeof(kSha256Oid)) != 0) {
        return std::nullopt;
    }
    auto digest = read_element(content, algorithm->end(), digest_info->end());
    // The digest must be an OCTET STRING (tag 0x04) of 32 bytes, the size of SHA-256.
    if (!digest || digest->tag != 0x04 || digest->length != 32) return std::nullopt;
    // A view into `content`, which the caller has to keep alive.
    return content.subspan(digest->value, digest->length);
}

// The content octets the signed messageDigest covers: the value of the SpcIndirectDataContent
// sequence. crypt32 hands the content over with or without its own tag and length.
std::span<const unsigned char> signed_octets(std::span<const unsigned char> content) {
    auto first = read_element(content, 0, content.size());
    // Strips the header only if this sequence fills the whole buffer. Bare content starts with a
    // sequence as well, but that one ends earlier because the digest info follows it.
    if (first && first->tag == 0x30 && first->end() == content.size()) {
        return content.subspan(first->value, first->length);
    }
    return content;
}

// Serves the error text only, cut at 511 characters; whether the publisher matches is decided by
// the certificate's hash.
std::string certificate_subject(PCCERT_CONTEXT certificate) {
    wchar_t name[512] = {};
    ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    return platform::to_utf8(name);
}

std::string sha256_hex_of(std::span<const unsigned char> bytes) {
    Sha256Digest digest;
    digest.add(std::as_bytes(bytes));
    return digest.finish_hex();
}

}  // namespace

// The checks form a chain: the program's hash equals the digest in the content, the content's hash
// equals the signed attribute, the signature covers that attribute, and the signing certificate is
// the pinned one. Dropping one link would leave the program no longer tied to the publisher.
Expected<void, std::string> verify_authenticode(std::span<const std::byte> signed_data,
                                                std::span<const unsigned char> pe_hash,
                                                const PinnedPublisher& publisher) {
    using errors::broken_signature;
    // CERT_BLOB wants a pointer to non-const, though CryptQueryObject only reads the data.
    CERT_BLOB blob{static_cast<DWORD>(signed_data.size()),
                   reinterpret_cast<BYTE*>(const_cast<std::byte*>(signed_data.data()))};
    HCERTSTORE raw_store = nullptr;
    HCRYPTMSG raw_message = nullptr;
    // On success the store holds the certificates that came with the message, and the signer's is
    // looked up there later.
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &raw_store,
                            &raw_message, nullptr)) {
        return unexpected(broken_signature("it can't be read as PKCS#7"));
    }
    std::unique_ptr<void, StoreCloser> store(raw_store);
    std::unique_ptr<void, MessageCloser> message(raw_message);

    auto inner_type = message_param(message.get(), CMSG_INNER_CONTENT_TYPE_PARAM);
    // The reported size counts the terminating null, so the comparison includes it and a mere
    // prefix doesn't match.
    if (!inner_type || std::strncmp(reinterpret_cast<const char*>(inner_type->data()),
                                    kSpcIndirectData, inner_type->size()) != 0) {
        return unexpected(broken_signature("it signs no program digest"));
    }
    auto content = message_param(message.get(), CMSG_CONTENT_PARAM);
    // program_digest points into *content, which therefore has to stay alive and unchanged.
    auto program_digest = content ? indirect_data_digest(*content) : std::nullopt;
    if (!program_digest) {
        return unexpected(broken_signature("its program digest is not a SHA-256 digest"));
    }
    if (program_digest->size() != pe_hash.size() ||
        std::memcmp(program_digest->data(), pe_hash.data(), pe_hash.size()) != 0) {
        return unexpected(broken_signature("the program differs from what was signed"));
    }

    auto signer_bytes = message_param(message.get(), CMSG_SIGNER_INFO_PARAM);
    if (!signer_bytes) return unexpected(broken_signature("it has no signer"));
    // The structure's pointers lead into signer_bytes, so that buffer must outlive the uses of
    // `signer`.
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_bytes->data());
    // The content is hashed with SHA-256 below, so a signer using another algorithm couldn't be
    // compared.
    if (std::strcmp(signer->HashAlgorithm.pszObjId, szOID_NIST_sha256) != 0) {
        return unexpected(broken_signature("it is not made with SHA-256"));
    }
    std::optional<std::span<const unsigned char>> message_digest;
    // Looks through the signed attributes for the message digest. If none fits, message_digest
    // stays empty and the check after the loop refuses the signature.
    for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
        if (std::strcmp(attribute.pszObjId, szOID_PKCS_9_MESSAGE_DIGEST) != 0 ||
            attribute.cValue != 1) {
            continue;
        }
        std::span<const unsigned char> value(attribute.rgValue[0].pbData,
                                             attribute.rgValue[0].cbData);
        // The attribute's value is itself DER: an OCTET STRING around the digest bytes.
        auto octets = read_element(value, 0, value.size());
        if (octets && octets->tag == 0x04) {
            message_digest = value.subspan(octets->value, octets->length);
        }
    }
    if (!message_digest || lower_hex(*message_digest) != sha256_hex_of(signed_octets(*content))) {
        return unexpected(broken_signature("the signed digest is not the program digest's"));
    }

    // CERT_FIND_SUBJECT_CERT compares just the issuer and the serial number, so the other fields
    // may stay zero.
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    // Declared after the store, so the certificate is freed before the store is closed.
    std::unique_ptr<const CERT_CONTEXT, CertificateFreer> certificate(::CertFindCertificateInStore(
        store.get(), kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate) return unexpected(broken_signature("the signer's certificate is missing"));
    // Ties the attributes compared above to the certificate's key; until this passes they are only
    // claims in the message.
    if (!::CryptMsgControl(message.get(), 0, CMSG_CTRL_VERIFY_SIGNATURE, certificate->pCertInfo)) {
        return unexpected(broken_signature("the signature value does not verify"));
    }

    // With no pin to compare against the check fails, so a missing setting can't admit just
    // anyone's valid signature.
    if (publisher.certificate_sha256.empty()) {
        return unexpected(errors::no_pinned_publisher());
    }
    // The hash covers the whole encoded certificate, so a renewed one under the same name doesn't
    // match the old pin.
    std::span<const unsigned char> encoded(certificate->pbCertEncoded, certificate->cbCertEncoded);
    if (!digest_text_matches(publisher.certificate_sha256, sha256_hex_of(encoded))) {
        return unexpected(
            errors::foreign_publisher(certificate_subject(certificate.get()), publisher.name));
    }
    return {};
}

Expected<void, std::string> system_verifies_signature(std::intptr_t handle,
                                                      const std::filesystem::path& path,
                                                      const PinnedPublisher& publisher) {
    // file.pcwszFilePath points into this string, so it must live until the second WinVerifyTrust
    // call is done.
    std::wstring name = path.wstring();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = name.c_str();
    file.hFile = reinterpret_cast<HANDLE>(handle);
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_CHAIN;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no user is there to ask.
    auto* no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    auto status = static_cast<HRESULT>(::WinVerifyTrust(no_window, &action, &data));
    // The verify call left its state in `data`, and this second call with the same structure
    // releases it. The verdict is already in `status`, so the closing call's result isn't mixed up
    // with it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(no_window, &action, &data);

    // HRESULT is signed and failure codes have the top bit set, so both sides are compared as
    // unsigned.
    switch (static_cast<std::uint32_t>(status)) {
        case 0:
        case static_cast<std::uint32_t>(CRYPT_E_REVOCATION_OFFLINE):
        case static_cast<std::uint32_t>(CRYPT_E_NO_REVOCATION_CHECK):
            return {};
        case static_cast<std::uint32_t>(CERT_E_UNTRUSTEDROOT):
            if (publisher.untrusted_root_allowed) return {};
            break;
        default:
            break;
    }
    // Room for "0x", eight hex digits and the terminating null, 11 characters in all.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return unexpected(
        errors::broken_signature(std::string("Windows does not accept it (") + code + ")"));
}

}  // namespace quarnel::update
