// The page's metadata on Windows: its DACL, read through the page's handle,
// and its file attributes. Both reach the scratch file as it is created
// (scratch_file_windows.cpp).

#include "page/page_metadata_windows.h"

#include <aclapi.h>

#include "base/os_error.h"
#include "page/locked_page_windows.h"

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

// Given as the scratch file was created.
Status PageMetadata::giveTo(NativeFile, const std::string&) const {
  return Status();
}

// The scratch file was made with the page's own DACL and attributes, or
// not made at all.
std::string PageMetadata::notKept(NativeFile) const {
  return {};
}
