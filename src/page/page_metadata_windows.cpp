// The page's metadata on Windows: its DACL, read through the page's handle,
// and its file attributes. Both reach the scratch file as it is created
// (scratch_file_windows.cpp).

#include "page/page_metadata_windows.h"

#include <aclapi.h>

#include <cstring>

#include "base/os_error.h"
#include "page/locked_page_windows.h"

namespace {

bool sameAccess(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->AceCount != b->AceCount) return false;
  for (WORD index = 0; index < a->AceCount; ++index) {
    void* first = nullptr;
    void* second = nullptr;
    if (!GetAce(a, index, &first) || !GetAce(b, index, &second)) return false;
    const WORD size = static_cast<ACE_HEADER*>(first)->AceSize;
    if (size != static_cast<ACE_HEADER*>(second)->AceSize ||
        std::memcmp(first, second, size) != 0) {
      return false;
    }
  }
  return true;
}

bool hasAccess(HANDLE file, PACL pageAccess) {
  PSECURITY_DESCRIPTOR security = nullptr;
  PACL access = nullptr;
  const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &access, nullptr, &security);
  const bool same = error == ERROR_SUCCESS && sameAccess(access, pageAccess);
  LocalFree(security);
  return same;
}

}  // namespace

void PageMetadata::DeleteNative::operator()(Native* native) const noexcept {
  delete native;
}

Expected<PageMetadata> PageMetadata::of(const LockedPage& page) {
  std::unique_ptr<Native, DeleteNative> native(new Native());
  const DWORD error =
      GetSecurityInfo(page.handle(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &native->access, nullptr, &native->security);
  if (error != ERROR_SUCCESS) {
    return osFailure("read the access rights of", page.name(), static_cast<int>(error));
  }
  native->attributes = page.native().attributes;
  return PageMetadata(std::move(native));
}

// Most pages have just the access that a new file in their folder gets.
bool PageMetadata::keptAtCreationBy(NativeFile scratch) const {
  return hasAccess(scratch, native_->access);
}

// Given as the scratch file was created.
Status PageMetadata::giveTo(NativeFile, const std::string&) {
  return Status::success();
}

// The scratch file was made with the page's own DACL and attributes, or
// not made at all.
std::string PageMetadata::notKept(NativeFile) const {
  return {};
}

bool PageMetadata::stillOn(NativeFile file) const {
  return hasAccess(file, native_->access);
}
