// The windowed mode: the server with its main window (ServerForm.hpp). Qt stays in this library only.
#pragma once

#include "kv/server/ServerConfig.hpp"

#include <string>

namespace kv::app {

// Shows an error box without owner (caption "错误").
void ShowErrorBox(const std::string& text, int& argc, char** argv);
// Runs the server with its main window until the window closes; returns the exit code.
int RunWindowed(const kv::server::TkvServerConfig& config, int& argc, char** argv);

} // namespace kv::app
