/*
 * Makes the folder with a DACL for the current user, then opens whatever stands at that path and
 * examines it through that one handle. The order matters: the kind of object and its owner are
 * checked before the DACL is set on it, so a refused folder keeps its access rules. A folder just
 * created goes through the same checks as an existing one. The SID and ACL pointers are bare
 * pointers into buffers held by local owners, which must live until the last call that uses them.
 */
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <system_error>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/private_directory.hpp"

namespace quarnel::platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
// Frees what the security API allocates for its caller: the new ACL and the descriptor read from
// the folder.
struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// TOKEN_USER or TOKEN_OWNER of this process, in a buffer that holds the SID it points to.
std::vector<BYTE> token_information(TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    UniqueHandle token(raw);
    // The first call is expected to fail; it only reports the size that the second call needs.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) {
        return {};
    }
    // The structure holds a pointer to its SID inside this same buffer. Moving the vector keeps
    // that address valid; a copy would still point into the old one.
    return buffer;
}

// For calls that return their error code instead of setting the thread's last error.
std::string system_text(DWORD code) {
    return os_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace

Expected<void, std::string> create_private_directory(const std::filesystem::path& dir) {
    std::error_code error;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return unexpected(os_error_text(error));
    auto user_info = token_information(TokenUser);
    auto owner_info = token_information(TokenOwner);
    if (user_info.empty() || owner_info.empty()) return unexpected(os_error_text(last_os_error()));
    PSID user = reinterpret_cast<TOKEN_USER*>(user_info.data())->User.Sid;
    // An elevated administrator's new objects belong to the Administrators group instead.
    PSID default_owner = reinterpret_cast<TOKEN_OWNER*>(owner_info.data())->Owner;

    // Full control for this user alone, inherited by what is made inside, nothing from above.
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID this field carries the SID pointer, not a name.
    access.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL raw_acl = nullptr;
    if (DWORD rc = ::SetEntriesInAclW(1, &access, nullptr, &raw_acl); rc != ERROR_SUCCESS) {
        return unexpected(system_text(rc));
    }
    std::unique_ptr<void, LocalFreer> acl(raw_acl);
    // SE_DACL_PROTECTED keeps inheritable entries of the parent folder from being merged in. The
    // descriptor only points at raw_acl, so acl must outlive its use.
    SECURITY_DESCRIPTOR descriptor{};
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, raw_acl, FALSE);
    ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    // A plain file of that name also yields ERROR_ALREADY_EXISTS; the attribute check further down
    // refuses it.
    if (!::CreateDirectoryW(dir.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return unexpected(os_error_text(last_os_error()));
    }

    // Whatever is there now, examined through one handle: a link is not followed.
    UniqueHandle folder(::CreateFileW(
        dir.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (folder.get() == INVALID_HANDLE_VALUE) {
        // INVALID_HANDLE_VALUE is not null, so without the release the deleter would pass it to
        // CloseHandle.
        folder.release();
        return unexpected(os_error_text(last_os_error()));
    }
    const std::string refused = "refusing to use the folder " + dir.string() + ": ";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.get(), &info)) {
        return unexpected(os_error_text(last_os_error()));
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return unexpected(refused + "it is not a plain folder");
    }
    // owner will point into raw_found, so it is usable only while found holds that memory.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw_found = nullptr;
    if (DWORD rc = ::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                     &owner, nullptr, nullptr, nullptr, &raw_found);
        rc != ERROR_SUCCESS) {
        return unexpected(system_text(rc));
    }
    std::unique_ptr<void, LocalFreer> found(raw_found);
    if (!owner || (!::EqualSid(owner, user) && !::EqualSid(owner, default_owner))) {
        return unexpected(refused + "it belongs to another user");
    }
    // A folder of ours made earlier, or by someone else's program, gets the same access.
    if (DWORD rc =
            ::SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, raw_acl, nullptr);
        rc != ERROR_SUCCESS) {
        return unexpected(refused + system_text(rc));
    }
    return {};
}

}  // namespace quarnel::platform
