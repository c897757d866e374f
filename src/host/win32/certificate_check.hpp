#pragma once
// The test builds' extra certificate authority, applied to one TLS error of the web view.
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::host::win32 {

// Whether the server's certificate (PEM), with the issuer chain the server sent, chains up to
// an authority in `authority_file` (PEM) and is valid for `host` as a TLS server certificate.
// The system's own roots play no part.
bool issued_by_extra_authority(const std::string& server_pem,
                               const std::vector<std::string>& issuer_pems,
                               const std::filesystem::path& authority_file,
                               const std::string& host);

}  // namespace quarnel::host::win32
