#pragma once
// The built shared library, opened the way a binding generator would open it: by path, with
// the records found through their dynamic symbols and sized by their ELF symbol entries.

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace orsena_test {

class Library {
 public:
  Library() : handle_(dlopen(ORSENA_FFI_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* handle() const { return handle_; }

  // The bytes of a data symbol, sized by its ELF symbol entry; empty when it is missing.
  std::span<const std::uint8_t> symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) return {};
    Dl_info info{};
    void* entry_address = nullptr;
    if (dladdr1(address, &info, &entry_address, RTLD_DL_SYMENT) == 0 || entry_address == nullptr) {
      return {};
    }
    const auto* entry = static_cast<const ElfW(Sym)*>(entry_address);
    EXPECT_EQ(ELF64_ST_TYPE(entry->st_info), STT_OBJECT) << name << " is not a data object";
    return {static_cast<const std::uint8_t*>(address), static_cast<std::size_t>(entry->st_size)};
  }

 private:
  void* handle_;
};

}  // namespace orsena_test
