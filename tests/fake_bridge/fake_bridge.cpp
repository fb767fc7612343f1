// A stand-in for the Bridge program in the end-to-end tests. It answers the Bridge's command lines
// ("start", "waiver", "setup", "uninstall", "permissions") the way the test asks in the file
// "fake-bridge.json" of the Bridge's home, and appends every command line with its environment to
// "fake-bridge-calls.jsonl" there. Without that file it behaves as a working Bridge.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The Bridge is recognised by its size: a smaller file counts as missing.
__attribute__((used)) const volatile char padding[1024 * 1024 + 1] = {1};

volatile std::sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path home() {
  const std::string config = variable("TALLOWBY_BRIDGE_CONFIG");
  if (!config.empty()) return fs::path(config).parent_path();
  return fs::path(variable("HOME")) / ".tallowby";
}

fs::path config_file() {
  const std::string config = variable("TALLOWBY_BRIDGE_CONFIG");
  return config.empty() ? home() / "bridge.json" : fs::path(config);
}

json read_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return json::object();
  auto document = json::parse(in, nullptr, false);
  return document.is_discarded() ? json::object() : document;
}

void write_json(const fs::path& path, const json& document) {
  fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  std::ofstream(temporary) << document.dump();
  fs::rename(temporary, path);
}

void record(const std::vector<std::string>& args) {
  json environment = json::object();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  fs::create_directories(home());
  std::ofstream(home() / "fake-bridge-calls.jsonl", std::ios::app)
      << json{{"args", args}, {"env", environment}, {"pid", ::getpid()}, {"pgid", ::getpgrp()},
            {"monotonic", std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()}}.dump() << "\n";
}

int finish(const json& behaviour) {
  std::cout << behaviour.value("stdout", "") << std::flush;
  std::cerr << behaviour.value("stderr", "") << std::flush;
  return behaviour.value("exit_code", 0);
}

int start(const json& behaviour) {
  std::signal(SIGTERM, on_term);
  std::cout << "[00:00:00 INFO] started" << std::endl;
  json status = {{"pid", ::getpid()}, {"service", false}};
  if (const std::string host = variable("TALLOWBY_BRIDGE_HOST"); !host.empty()) status["host"] = host;
  if (behaviour.contains("status")) status.update(behaviour["status"]);
  write_json(home() / "bridge-status.json", status);
  const auto started = std::chrono::steady_clock::now();
  const double fail_after = behaviour.value("fail_after", -1.0);
  while (!stop_requested) {
    if (fail_after >= 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= fail_after) {
      std::cout << behaviour.value("last_line", "") << std::endl;
      return behaviour.value("exit_code", 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::cout << "[00:00:01 INFO] stopped" << std::endl;
  // Only its own: a newer Bridge may have written the file meanwhile.
  if (read_json(home() / "bridge-status.json").value("pid", 0) == ::getpid()) fs::remove(home() / "bridge-status.json");
  return 0;
}

int waiver(const std::string& access, const json& behaviour) {
  if (behaviour.contains("stdout") || behaviour.contains("exit_code")) return finish(behaviour);
  json document = {{"version", "w-7"},
                   {"label", access == "full" ? "Full control" : "Files and terminal"},
                   {"description", "Your robot works on this computer."},
                   {"points", {"It can change files.", "It can run commands."}}};
  if (behaviour.contains("unsupported")) document["unsupported"] = behaviour["unsupported"];
  std::cout << document.dump() << "\n";
  return 0;
}

int setup(const std::vector<std::string>& args, const json& behaviour) {
  if (behaviour.value("exit_code", 0) != 0) return finish(behaviour);
  std::string server, access;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--server") server = args[i + 1];
    if (args[i] == "--allow") access = args[i + 1];
  }
  write_json(config_file(), {{"server", server},
                             {"token", "bridge-token"},
                             {"deviceId", "device-" + (args.size() > 1 ? args[1] : std::string())},
                             {"deviceName", "Test PC"},
                             {"robotName", behaviour.value("robot", "Juniper")},
                             {"localAccess", access}});
  return finish(behaviour);
}

int uninstall(const json& behaviour) {
  if (behaviour.value("exit_code", 0) != 0) return finish(behaviour);
  std::string config = variable("XDG_CONFIG_HOME");
  if (config.empty()) config = variable("HOME") + "/.config";
  fs::remove(fs::path(config) / "systemd/user/app.tallowby.bridge.service");
  return finish(behaviour);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  record(args);
  const json control = read_json(home() / "fake-bridge.json");
  const std::string command = args.empty() ? "" : args.front();
  const json behaviour = control.contains(command) ? control[command] : json::object();
  if (command == "start") return start(behaviour);
  if (command == "waiver") return waiver(args.size() > 1 ? args[1] : "", behaviour);
  if (command == "setup") return setup(args, behaviour);
  if (command == "uninstall") return uninstall(behaviour);
  if (command == "permissions") return finish(behaviour);
  std::cerr << "fake Bridge: unknown command\n";
  return 2;
}
