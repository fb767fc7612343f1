#include "desktop/launcher/shell_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/build_config.h"
#include "core/config/resource_dir.h"

namespace tallowby::launcher {

int run_shell_module(int argc, char** argv) {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::cerr << "tallowby: could not find the program's own file: " << ec.message() << "\n";
    return 1;
  }
  const auto module = config::resource_dir_for(executable) / build::shell_module;
  // Never unloaded: the shell's threads and handlers live until the process ends.
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    std::cerr << "tallowby: could not load the shell (" << module.string() << "): " << (reason ? reason : "") << "\n";
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tallowby_shell_main"));
  if (!entry) {
    std::cerr << "tallowby: " << module.string() << " is not the shell: it has no entry point\n";
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace tallowby::launcher
